// The owner-drawn views, one header per family: report list, header, list box and tree. Each
// paints everything into an off-screen bitmap and hands every step to a virtual operation, so
// that a derived view replaces only the steps it needs.
#pragma once

#include "ui/fit_text.h"
#include "ui/header_ctrl.h"
#include "ui/list_box.h"
#include "ui/list_ctrl.h"
#include "ui/tree_ctrl.h"

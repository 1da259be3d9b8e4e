// The simple skinned controls, one header per family: the position and image-strip mix-ins they
// share, control tooltips, image buttons, check boxes and radio groups, edits, labels, pictures
// and icons, links.
#pragma once

#include "ui/button.h"
#include "ui/control_tip.h"
#include "ui/edit.h"
#include "ui/image_strip.h"
#include "ui/label.h"
#include "ui/link.h"
#include "ui/picture.h"
#include "ui/position.h"
#include "ui/toggle.h"

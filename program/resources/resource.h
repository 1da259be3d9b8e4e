// Numbers of the program's resources.
#pragma once

// Dialog templates (program/ui/ui.rc): the skinned frame, and the same frame created hidden (the
// update dialog shows itself once an update starts).
#define IDD_FRAME 102
#define IDD_FRAME_HIDDEN 112

// Raw XML resources (type "XML").
#define IDR_SHELF_DEFAULT 222

// String table.
#define IDS_SHELF_LOAD_FAILED 102

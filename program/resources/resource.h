// Numbers of the program's resources.
#pragma once

// Raw XML resources (type "XML").
#define IDR_SHELF_DEFAULT 222

// String table.
#define IDS_SHELF_LOAD_FAILED 102

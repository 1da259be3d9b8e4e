#include "book_writer.h"

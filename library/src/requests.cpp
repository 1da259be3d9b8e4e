// Placeholder: the service requests and reply records are being written.
#include "tomelodll.h"

extern "C" {
TOMELO_API int32_t regist(const ServiceRequest*) { return -1; }
TOMELO_API int32_t logout(const ServiceRequest*) { return -1; }
TOMELO_API int32_t bookshelf(const ServiceRequest*) { return -1; }
TOMELO_API int32_t bookdownload(const ServiceRequest*) { return -1; }
TOMELO_API int32_t bookmark(const ServiceRequest*) { return -1; }
TOMELO_API int32_t booknote(const ServiceRequest*) { return -1; }
TOMELO_API int32_t bookshelfstruct(StreamSource*, const void*, ShelfList* list) { *list = ShelfList{}; return 0; }
TOMELO_API int32_t bookmarkstruct(StreamSource*, const void*, MarkList* list) { *list = MarkList{}; return 0; }
TOMELO_API int32_t booknotestruct(StreamSource*, const void*, MarkList* list) { *list = MarkList{}; return 0; }
TOMELO_API void freebookshelfstruct(ShelfList*) {}
TOMELO_API void freebookmarkstruct(MarkList*) {}
}

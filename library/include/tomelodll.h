/* tomelodll: book file decoding and the requests of the online book service.
 *
 * A plain C interface. The library never opens files or sockets and never allocates from a
 * heap of its own for anything it hands out: bytes come from the host through a StreamSource,
 * and every block it returns is allocated through the allocator pair that the host stores in
 * the data export `memory` before the first call. Whatever the library returns belongs to the
 * caller, who releases nested parts through the free exports below.
 */
#ifndef TOMELODLL_H
#define TOMELODLL_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(TOMELODLL_BUILD)
#define TOMELO_API __declspec(dllexport)
#else
#define TOMELO_API __declspec(dllimport)
#endif
#else
#define TOMELO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Allocator hook ------------------------------------------------------------------------ */

typedef struct HostAllocator {
    /* Returns an uninitialised block of at least `size` bytes; must succeed or not return. */
    void* (*allocate)(int32_t size);
    /* Frees a block that `allocate` returned. */
    void (*release)(void* block);
} HostAllocator;

/* Filled by the host once, before any other export is used. */
extern TOMELO_API HostAllocator memory;

/* ---- Byte source --------------------------------------------------------------------------- */

typedef struct StreamSource {
    void* handle;   /* the host's stream object, passed back to every function below */
    int32_t status; /* service status code of a reply body; unused for book files */
    /* One byte at the current position, 0-255; there is no end-of-stream signal. */
    int32_t (*read_byte)(void* handle);
    /* Up to `count` bytes into `buffer`; the number read, or -1 when nothing could be read. */
    int32_t (*read)(void* handle, void* buffer, int32_t count);
    /* Up to `count` bytes into buffer + offset; the number read, or -1 when nothing was read. */
    int32_t (*read_at)(void* handle, void* buffer, int32_t offset, int32_t count);
    /* Sets the absolute read position and returns it. */
    int32_t (*seek)(void* handle, int32_t position);
    /* Closes the stream and destroys the stream object; returns 0. */
    int32_t (*close)(void* handle);
} StreamSource;

/* ---- Book records -------------------------------------------------------------------------- */

typedef struct BookChapter {
    char* title;                  /* UTF-8, owned by the node */
    uint16_t page;                /* start page, from 1 */
    uint8_t level;                /* depth as stored in the file */
    uint32_t child_count;
    struct BookChapter* children; /* owned by the node; null when there are none */
} BookChapter;

typedef struct BookStyle {
    uint8_t size;
    uint32_t colour; /* 24-bit value as read, most significant byte first in the file */
    uint8_t italic;  /* non-zero: italic */
    char* font_name; /* UTF-8, owned by the record */
} BookStyle;

typedef struct BookFragment {
    uint8_t type;    /* 0: image, otherwise text */
    uint16_t index;  /* style number (text) or image number (image) */
    char* text;      /* text fragments only, UTF-8, owned by the fragment */
    uint32_t width;  /* image fragments only */
    uint32_t height; /* image fragments only */
} BookFragment;

typedef struct BookSegment {
    uint16_t fragment_count;
    BookFragment* fragments;
} BookSegment;

typedef struct BookPage {
    uint16_t page_number;
    uint16_t segment_count;
    BookSegment* segments;
} BookPage;

/* Called by read_page_xhtml for every picture of the page. The bytes belong to the library and
 * are released when the callback returns. The result is ignored. */
typedef int32_t (*SaveImageCallback)(const uint8_t* bytes, int32_t count, uint16_t index);

/* The book decoders, filled by bookdownloadstruct. Each takes the stream and the request field
 * record of the signed-in user (not interpreted) first, and returns results only through its
 * out-arguments. Each call reads the file header and the section index afresh.
 *
 * Missing or damaged data (too few sections, a page or image number out of range, offsets past
 * the end, a damaged zlib stream) never leads outside a buffer; the result is then empty: no
 * chapters or styles (null, 0), a page without segments (its number still set), a null buffer
 * with length 0 (so is a zero-length cover), and for read_page_xhtml the document of an empty
 * page. */
typedef struct BookDecoders {
    void (*read_first_word)(StreamSource* stream, const void* fields, uint16_t* word);
    void (*read_cover)(StreamSource* stream, const void* fields, uint8_t** bytes, int32_t* length);
    void (*read_chapters)(StreamSource* stream, const void* fields, BookChapter** chapters,
                          uint32_t* count);
    void (*read_styles)(StreamSource* stream, const void* fields, BookStyle** styles,
                        uint16_t* count);
    void (*read_page_count)(StreamSource* stream, const void* fields, uint16_t* count);
    void (*read_page)(StreamSource* stream, const void* fields, uint16_t page_number,
                      BookPage* page);
    void (*read_page_xhtml)(StreamSource* stream, const void* fields, uint16_t page_number,
                            const char* image_prefix, SaveImageCallback save_image, char** text,
                            int32_t* length);
    void (*read_image)(StreamSource* stream, const void* fields, uint16_t index, uint8_t** bytes,
                       int32_t* length);
} BookDecoders;

/* ---- Service requests ---------------------------------------------------------------------- */

/* Field records: every field is a NUL-terminated byte string, never null (absent: ""). */
typedef struct RegistFields {
    const char* deviceid;
    const char* username;
    const char* password;
    const char* resolution;
    const char* devicetype;
    const char* os;
    const char* version;
} RegistFields;

typedef struct LogoutFields {
    const char* deviceid;
    const char* userid;
} LogoutFields;

typedef struct ShelfFields {
    const char* deviceid;
    const char* userid;
    const char* version;
} ShelfFields;

typedef struct BookFields {
    const char* deviceid;
    const char* userid;
    const char* version;
    const char* bookid;
    const char* location;
} BookFields;

typedef struct MarkFields {
    const char* deviceid;
    const char* userid;
    const char* version;
    const char* bookid;
} MarkFields;

/* The host's transports, one slot per request; the library calls only the slot of the request
 * it runs. Each gets the query text (NUL-terminated) and its length without the terminator and
 * returns 0 when it produced a reply, -1 when it did not. */
typedef int32_t (*WholeReplyTransport)(const char* query, int32_t length, char** reply,
                                       int32_t* reply_length);
typedef int32_t (*StreamReplyTransport)(const char* query, int32_t length, StreamSource* reply);

typedef struct ServiceTransport {
    /* Whole replies: a buffer of reply_length + 1 bytes from memory.allocate, status digits
     * included, followed by a NUL byte. */
    WholeReplyTransport regist;
    WholeReplyTransport logout;
    /* Stream replies: the stream delivers the bytes after the three status digits and carries
     * the code in its status member. */
    StreamReplyTransport bookshelf;
    StreamReplyTransport bookdownload;
    StreamReplyTransport bookmark;
    StreamReplyTransport booknote;
} ServiceTransport;

/* Each callback gets a pointer to the request's result record, valid only during the call. */
typedef void (*ServiceResultCallback)(void* result);

typedef struct ServiceResults {
    ServiceResultCallback succeeded;
    ServiceResultCallback refused;
    ServiceResultCallback other; /* regist 401, bookshelf 402, bookmark 404, booknote 406 */
} ServiceResults;

typedef struct ServiceRequest {
    const ServiceTransport* transport;
    const ServiceResults* results;
    const void* fields; /* the field record of the request */
} ServiceRequest;

/* ---- Reply records ------------------------------------------------------------------------- */

typedef struct ShelfEntry {
    uint32_t bookid;
    uint16_t pages;
    uint8_t kind; /* filter key: 1, 2, 4 or 8 */
    char* title;  /* UTF-8, each in a block of its own */
    char* author;
    char* category;
} ShelfEntry;

typedef struct ShelfList {
    uint16_t head;
    uint32_t count;
    ShelfEntry* entries;
} ShelfList;

typedef struct MarkEntry {
    uint16_t page;
    char* text; /* bookmark name or note text, UTF-8 */
} MarkEntry;

typedef struct MarkList {
    uint16_t head;
    uint32_t count;
    MarkEntry* entries;
} MarkList;

/* Result records, built by the library for the duration of one callback. */
typedef struct RegistResult {
    int32_t status;
    char** items; /* null when count is 0 */
    int32_t count;
} RegistResult;

typedef struct LogoutResult {
    int32_t status;
    int32_t length; /* reply length */
} LogoutResult;

typedef struct ShelfResult {
    int32_t status;
    ShelfList* list; /* 403 only */
} ShelfResult;

typedef struct MarkResult {
    int32_t status;
    const MarkFields* fields;
    MarkList* list; /* 405 and 407 only */
} MarkResult;

typedef struct BookResult {
    StreamSource* stream;
    const BookFields* fields;
    int32_t status;
    BookDecoders* decoders; /* 305 only */
} BookResult;

/* ---- Exports ------------------------------------------------------------------------------- */

/* Fills the decoder table; always returns 0. */
TOMELO_API int32_t bookdownloadstruct(StreamSource* stream, const void* fields,
                                      BookDecoders* decoders);

/* Release nested blocks, clear the pointers they release, never the record itself. */
TOMELO_API void freefragment(BookFragment* fragment);
TOMELO_API void freesegment(BookSegment* segment);
TOMELO_API void freepage(BookPage* page);
TOMELO_API void freebookchapter(BookChapter* chapter);
TOMELO_API void freeallbookchapter(BookChapter* chapters, uint32_t count);
TOMELO_API void freestyle(BookStyle* style);
TOMELO_API void freeallstyle(BookStyle* styles, uint32_t count);

/* 0 when a result callback ran, -1 otherwise. */
TOMELO_API int32_t regist(const ServiceRequest* request);
TOMELO_API int32_t logout(const ServiceRequest* request);
TOMELO_API int32_t bookshelf(const ServiceRequest* request);
TOMELO_API int32_t bookdownload(const ServiceRequest* request);
TOMELO_API int32_t bookmark(const ServiceRequest* request);
TOMELO_API int32_t booknote(const ServiceRequest* request);

/* Decode a payload (a reply stream or a cache file) into the caller's list; return 0. */
TOMELO_API int32_t bookshelfstruct(StreamSource* stream, const void* fields, ShelfList* list);
TOMELO_API int32_t bookmarkstruct(StreamSource* stream, const void* fields, MarkList* list);
TOMELO_API int32_t booknotestruct(StreamSource* stream, const void* fields, MarkList* list);

TOMELO_API void freebookshelfstruct(ShelfList* list);
TOMELO_API void freebookmarkstruct(MarkList* list);
TOMELO_API void freebooknotestruct(MarkList* list); /* the same routine as freebookmarkstruct */

#ifdef __cplusplus
}
#endif

#endif /* TOMELODLL_H */

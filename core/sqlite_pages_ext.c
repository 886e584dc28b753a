// A read-only sqlite_dbpage table for the sqlite3 tool, loaded with ".load" where the library
// was built without its own: the raw bytes of each page of a schema's file, read through the
// file's VFS handle. The tool's ".recover" reads every page through it, so the salvage of a
// damaged store finds table rows whose interior pages are lost. Never loaded by the program.
#include <sqlite3ext.h>
// Declares the pointer to SQLite's function table through which the sqlite3_ calls below go. It is
// filled by SQLITE_EXTENSION_INIT2 in the entry point, so no such call may come before that.
SQLITE_EXTENSION_INIT1

#include <stdlib.h>
#include <string.h>

typedef struct {
    // Has to stay the first member: SQLite hands back a pointer to `base`, which is cast to the
    // whole struct. The same holds for PageCursor.
    sqlite3_vtab base;
    sqlite3* db;
} PageTable;

typedef struct {
    sqlite3_vtab_cursor base;
    // The scan is over once pgno exceeds last, so 1 and 0 stand for an empty one.
    sqlite3_int64 pgno, last;
    int pageSize;
    sqlite3_file* file;
    char* schema;
} PageCursor;

static int pageConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err)
{
    (void)aux; (void)argc; (void)argv; (void)err;
    // The order fixes the column numbers used in pageBestIndex and pageColumn: 0 pgno, 1 data, 2
    // schema. A hidden column is left out of "SELECT *" and can be given as an argument, as in
    // sqlite_dbpage('main').
    int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(pgno INTEGER, data BLOB, schema HIDDEN)");
    if (rc != SQLITE_OK)
        return rc;
    PageTable* t = sqlite3_malloc(sizeof *t);
    if (!t)
        return SQLITE_NOMEM;
    memset(t, 0, sizeof *t);
    t->db = db;
    *out = &t->base;
    return SQLITE_OK;
}

static int pageDisconnect(sqlite3_vtab* v)
{
    sqlite3_free(v);
    return SQLITE_OK;
}

// idxNum bit 1: schema given (argv[0]); bit 2: pgno given (argv[last]).
static int pageBestIndex(sqlite3_vtab* v, sqlite3_index_info* info)
{
    (void)v;
    int schemaAt = -1, pgnoAt = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const struct sqlite3_index_constraint* c = &info->aConstraint[i];
        if (!c->usable || c->op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (c->iColumn == 2)
            schemaAt = i;
        else if (c->iColumn == 0)
            pgnoAt = i;
    }
    // Arguments are numbered in the order pageFilter reads them. With both given, the schema is
    // argv[0] and the page argv[1]; with the page alone, it is argv[0].
    int n = 0;
    info->idxNum = 0;
    if (schemaAt >= 0) {
        info->aConstraintUsage[schemaAt].argvIndex = ++n;
        info->aConstraintUsage[schemaAt].omit = 1;
        info->idxNum |= 1;
    }
    if (pgnoAt >= 0) {
        info->aConstraintUsage[pgnoAt].argvIndex = ++n;
        info->aConstraintUsage[pgnoAt].omit = 1;
        info->idxNum |= 2;
        info->estimatedCost = 1.0;
        info->estimatedRows = 1;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        info->estimatedCost = 1000000.0;
    }
    // pageNext counts upwards, so an ascending order by pgno needs no sort.
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == 0 && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

static int pageOpen(sqlite3_vtab* v, sqlite3_vtab_cursor** out)
{
    (void)v;
    PageCursor* c = sqlite3_malloc(sizeof *c);
    if (!c)
        return SQLITE_NOMEM;
    // The zeroed schema pointer lets the first pageFilter and pageClose free it without a check.
    memset(c, 0, sizeof *c);
    *out = &c->base;
    return SQLITE_OK;
}

static int pageClose(sqlite3_vtab_cursor* cur)
{
    PageCursor* c = (PageCursor*)cur;
    sqlite3_free(c->schema);
    sqlite3_free(c);
    return SQLITE_OK;
}

static int pageFilter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv)
{
    (void)idxStr; (void)argc;
    PageCursor* c = (PageCursor*)cur;
    PageTable* t = (PageTable*)cur->pVtab;
    int a = 0;
    const char* schema = "main";
    if (idxNum & 1) {
        const unsigned char* s = sqlite3_value_text(argv[a++]);
        if (s)
            schema = (const char*)s;
    }
    // One cursor can be filtered many times, as in a join, so the name from the previous scan is
    // freed first.
    sqlite3_free(c->schema);
    c->schema = sqlite3_mprintf("%s", schema);
    c->file = 0;
    if (sqlite3_file_control(t->db, c->schema, SQLITE_FCNTL_FILE_POINTER, &c->file) != SQLITE_OK || !c->file ||
        !c->file->pMethods) {
        // An unknown schema, or one with no open file behind it, gives an empty table and not an
        // error.
        c->pgno = 1;
        c->last = 0;
        return SQLITE_OK;
    }
    sqlite3_int64 size = 0;
    c->file->pMethods->xFileSize(c->file, &size);
    // The page size from the header; a garbled header falls back to the usual one.
    unsigned char head[2];
    c->pageSize = 4096;
    if (c->file->pMethods->xRead(c->file, head, 2, 16) == SQLITE_OK) {
        // The size is stored big-endian: 10 00 gives 4096. 65536 does not fit in two bytes, so the
        // format writes it as 1.
        int ps = (head[0] << 8) | head[1];
        if (ps == 1)
            ps = 65536;
        if (ps >= 512 && ps <= 65536 && (ps & (ps - 1)) == 0)
            c->pageSize = ps;
    }
    // Rounds up to count a cut-off last page: 10000 bytes at 4096 are (10000 + 4095) / 4096 = 3
    // pages.
    c->last = (size + c->pageSize - 1) / c->pageSize;
    c->pgno = 1;
    if (idxNum & 2) {
        const sqlite3_int64 want = sqlite3_value_int64(argv[a]);
        if (want >= 1 && want <= c->last) {
            c->pgno = want;
            c->last = want;
        } else {
            c->last = 0;
        }
    }
    return SQLITE_OK;
}

static int pageNext(sqlite3_vtab_cursor* cur)
{
    ((PageCursor*)cur)->pgno++;
    return SQLITE_OK;
}

static int pageEof(sqlite3_vtab_cursor* cur)
{
    PageCursor* c = (PageCursor*)cur;
    return c->pgno > c->last;
}

static int pageColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col)
{
    PageCursor* c = (PageCursor*)cur;
    if (col == 0) {
        sqlite3_result_int64(ctx, c->pgno);
    } else if (col == 1) {
        unsigned char* buf = sqlite3_malloc(c->pageSize);
        if (!buf)
            return SQLITE_NOMEM;
        int rc = c->file->pMethods->xRead(c->file, buf, c->pageSize, (c->pgno - 1) * (sqlite3_int64)c->pageSize);
        // A short read is accepted because the VFS fills the rest of the buffer with zeros, so the
        // last page of a truncated file is still delivered at full size.
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
            sqlite3_free(buf);
            return rc;
        }
        // The buffer now belongs to SQLite, which releases it with sqlite3_free.
        sqlite3_result_blob(ctx, buf, c->pageSize, sqlite3_free);
    } else {
        sqlite3_result_text(ctx, c->schema, -1, SQLITE_TRANSIENT);
    }
    return SQLITE_OK;
}

static int pageRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid)
{
    *rowid = ((PageCursor*)cur)->pgno;
    return SQLITE_OK;
}

// With no xCreate the table exists under its module name without CREATE VIRTUAL TABLE, and with no
// xUpdate SQLite refuses writes to it.
static sqlite3_module pageModule = {
    0, 0, pageConnect, pageBestIndex, pageDisconnect, 0, pageOpen, pageClose, pageFilter, pageNext, pageEof,
    pageColumn, pageRowid, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The entry point ".load <file>" looks for: sqlite3_<file name>_init.
int sqlite3_zemtusqlitepages_init(sqlite3* db, char** err, const sqlite3_api_routines* api)
{
    (void)err;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_module(db, "sqlite_dbpage", &pageModule, 0);
}

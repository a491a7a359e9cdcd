/*
 * Keeps one SQLite table of per-file metadata, so that files already read need not be opened
 * again. The constructor opens the database, compares its stored layout number with the expected
 * one, and rebuilds the table or the whole file when they don't fit. After that, load() hands over
 * the rows as a map and update() writes the differences back in a single transaction. If no
 * database could be opened, load() returns an empty map and update() returns false, so callers
 * need no special path.
 */
#include "platform/media/PhotoLibraryIndex.h"

#include <sqlite3.h>

#include <cstdio>

#include "platform/foundation/Log.h"

namespace lv {
namespace {

// Stored in the database as user_version. Raise it whenever the columns of the files table change,
// because load() and update() address them by position.
constexpr int kLayout = 1;

// Statements must be finalized before their connection is closed: sqlite3_close refuses with
// SQLITE_BUSY while one is still open.
struct StatementFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        Log::warning("PhotoIndex", "prepare failed: %s", sqlite3_errmsg(db));
        return nullptr;
    }
    return Statement(s);
}

bool exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        Log::warning("PhotoIndex", "%s: %s", sql, err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

// A newly created database answers 0. A file that is not a database typically still opens, since
// SQLite reads it lazily, and fails only here, giving -1.
int userVersion(sqlite3* db) {
    Statement s = prepare(db, "PRAGMA user_version");
    return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : -1;
}

// The version is written last. If an earlier step fails, the old number stays and the next opening
// builds the table again.
bool createSchema(sqlite3* db) {
    return exec(db, "DROP TABLE IF EXISTS files") &&
           exec(db,
                "CREATE TABLE files(path TEXT PRIMARY KEY, size INTEGER, mtime INTEGER, width INTEGER,"
                " height INTEGER, orientation INTEGER, rotation INTEGER, created REAL, duration REAL)") &&
           exec(db, ("PRAGMA user_version = " + std::to_string(kLayout)).c_str());
}

} // namespace

void PhotoLibraryIndex::Close::operator()(sqlite3* db) const { sqlite3_close(db); }

PhotoLibraryIndex::PhotoLibraryIndex(const std::string& path) {
    for (int attempt = 0; attempt < 2 && !db_; ++attempt) {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Takes the handle before rc is looked at, because SQLite usually hands one back even when
        // opening fails, and it has to be closed.
        std::unique_ptr<sqlite3, Close> db(raw);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db.get(), 2000);
            int v = userVersion(db.get());
            // With kLayout 1, a file at 1 is used as it is, one at 0 or 2 gets a new empty table,
            // and -1 falls through to deleting the file.
            if (v == kLayout || (v >= 0 && createSchema(db.get()))) {
                db_ = std::move(db);
                break;
            }
        }
        // A damaged file: start afresh once.
        Log::warning("PhotoIndex", "index %s unusable, rebuilding", path.c_str());
        // The connection is closed before its file is removed, so the second attempt starts on a
        // new file.
        db.reset();
        std::remove(path.c_str());
    }
}

PhotoLibraryIndex::~PhotoLibraryIndex() = default;

std::unordered_map<std::string, PhotoIndexRow> PhotoLibraryIndex::load() {
    std::unordered_map<std::string, PhotoIndexRow> rows;
    if (!db_) return rows;
    Statement s = prepare(db_.get(),
                          "SELECT path, size, mtime, width, height, orientation, rotation, created, duration FROM files");
    if (!s) return rows;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const unsigned char* p = sqlite3_column_text(s.get(), 0);
        if (!p) continue;
        PhotoIndexRow f;
        f.size = sqlite3_column_int64(s.get(), 1);
        f.mtimeNs = sqlite3_column_int64(s.get(), 2);
        f.info.width = sqlite3_column_int(s.get(), 3);
        f.info.height = sqlite3_column_int(s.get(), 4);
        f.info.orientation = sqlite3_column_int(s.get(), 5);
        f.info.rotation = sqlite3_column_int(s.get(), 6);
        // NULL leaves creationDate unset; reading it as a double would give 0, which is a real
        // date.
        if (sqlite3_column_type(s.get(), 7) != SQLITE_NULL) f.info.creationDate = sqlite3_column_double(s.get(), 7);
        f.info.duration = sqlite3_column_double(s.get(), 8);
        rows.emplace(reinterpret_cast<const char*>(p), f);
    }
    return rows;
}

bool PhotoLibraryIndex::update(const std::vector<std::pair<std::string, PhotoIndexRow>>& changed,
                               const std::vector<std::string>& removed) {
    // With nothing to write no transaction is opened, and the result only says whether there is an
    // index.
    if (!db_ || (changed.empty() && removed.empty())) return db_ != nullptr;
    if (!exec(db_.get(), "BEGIN")) return false;
    Statement put = prepare(db_.get(), "INSERT OR REPLACE INTO files VALUES(?,?,?,?,?,?,?,?,?)");
    Statement del = prepare(db_.get(), "DELETE FROM files WHERE path = ?");
    bool ok = put && del;
    for (const auto& [path, f] : changed) {
        if (!ok) break;
        // A statement that has been stepped must be reset before it takes new bindings; on the
        // first round this does nothing.
        sqlite3_reset(put.get());
        sqlite3_bind_text(put.get(), 1, path.c_str(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put.get(), 2, f.size);
        sqlite3_bind_int64(put.get(), 3, f.mtimeNs);
        sqlite3_bind_int(put.get(), 4, f.info.width);
        sqlite3_bind_int(put.get(), 5, f.info.height);
        sqlite3_bind_int(put.get(), 6, f.info.orientation);
        sqlite3_bind_int(put.get(), 7, f.info.rotation);
        if (f.info.creationDate) sqlite3_bind_double(put.get(), 8, *f.info.creationDate);
        else sqlite3_bind_null(put.get(), 8);
        sqlite3_bind_double(put.get(), 9, f.info.duration);
        ok = sqlite3_step(put.get()) == SQLITE_DONE;
    }
    for (const auto& path : removed) {
        if (!ok) break;
        sqlite3_reset(del.get());
        sqlite3_bind_text(del.get(), 1, path.c_str(), int(path.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(del.get()) == SQLITE_DONE;
    }
    // Both statements are finalized here so that none is still open when the transaction ends.
    put.reset();
    del.reset();
    if (!ok) {
        Log::warning("PhotoIndex", "update failed: %s", sqlite3_errmsg(db_.get()));
        // Rolling back drops the rows written so far, so the index keeps what it held before the
        // call.
        exec(db_.get(), "ROLLBACK");
        return false;
    }
    return exec(db_.get(), "COMMIT");
}

} // namespace lv

/*
 * Keeps the scanned songs and the playlist ids in an SQLite database between runs. open checks the
 * file's version, creates the tables and ties them to one music folder; the load methods then read
 * whole tables into maps, and store writes a scan's differences back in one transaction. All of
 * them share the connection db_: while it is null, the loads give empty maps and store returns
 * false. Statements live in short scopes, because SQLite refuses to close a connection that still
 * has unfinalized ones.
 */
#include "platform/media/MusicIndex.h"

#include <cstdio>
#include <sqlite3.h>
#include <utility>

#include "platform/foundation/Log.h"

namespace lv {
namespace {

// Must go up whenever the columns change: CREATE TABLE IF NOT EXISTS leaves an old table as it is,
// and only a differing number makes open replace the file.
constexpr int kSchemaVersion = 1;

// Owns one prepared statement. When preparing fails it holds null, so callers test it before
// binding or stepping. Parameters count from 1 and result columns from 0.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            Log::warning("MusicIndex", "prepare failed: %s", sqlite3_errmsg(db));
            stmt_ = nullptr;
        }
    }
    // Finalizing null does nothing, so a failed prepare needs no check here.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
    void bind(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), int(s.size()), SQLITE_TRANSIENT); }
    // Callers cast int, bool and unsigned values to std::int64_t: a plain int would be ambiguous
    // between this overload and the double one.
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    std::string text(int i) const {
        // The text is fetched before its byte count, since fetching may convert the value and the
        // count must be that of the converted text. NULL becomes an empty string.
        const unsigned char* t = sqlite3_column_text(stmt_, i);
        return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, i))) : std::string();
    }
    std::int64_t int64(int i) const { return sqlite3_column_int64(stmt_, i); }
    double real(int i) const { return sqlite3_column_double(stmt_, i); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

MusicIndex::~MusicIndex() {
    if (db_) sqlite3_close(db_);
}

// The source is left with null, so its destructor closes nothing.
MusicIndex::MusicIndex(MusicIndex&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

MusicIndex& MusicIndex::operator=(MusicIndex&& o) noexcept {
    // Without this test a self-move would close the connection and then keep the dead handle.
    if (this != &o) {
        if (db_) sqlite3_close(db_);
        db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
}

// Runs one or more statements separated by semicolons and stops at the first that fails. The
// message is allocated by SQLite and must go back through sqlite3_free.
bool MusicIndex::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        Log::warning("MusicIndex", "%s", err ? err : "sqlite error");
        sqlite3_free(err);
        return false;
    }
    return true;
}

bool MusicIndex::createSchema() {
    char sql[2048];
    std::snprintf(sql, sizeof sql,
                  "PRAGMA journal_mode=WAL;"
                  "PRAGMA synchronous=NORMAL;"
                  "CREATE TABLE IF NOT EXISTS songs(path TEXT PRIMARY KEY, size INTEGER, mtime INTEGER,"
                  " pid INTEGER UNIQUE, title TEXT, album TEXT, artist TEXT, album_artist TEXT, genre TEXT,"
                  " composer TEXT, release TEXT, track INTEGER, disc INTEGER, duration REAL, has_audio INTEGER,"
                  " format_id INTEGER, format_flags INTEGER, channels INTEGER, rate INTEGER, bits INTEGER,"
                  " art INTEGER, art_w INTEGER, art_h INTEGER);"
                  "CREATE TABLE IF NOT EXISTS playlists(path TEXT PRIMARY KEY, pid INTEGER UNIQUE);"
                  "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);"
                  "PRAGMA user_version=%d;",
                  kSchemaVersion);
    return exec(sql);
}

// Compares the folder recorded in meta with the wanted one. On a difference, the rows are deleted
// and the new name recorded in one transaction, so rows of one folder are never committed under
// another's name. A new database has no name yet and takes the same path.
bool MusicIndex::claimFolder(const std::string& folder) {
    std::string known;
    {
        // The single step leaves this query standing on its row; the block finalizes it before the
        // transaction starts.
        Statement s(db_, "SELECT value FROM meta WHERE key = 'folder'");
        if (s && sqlite3_step(s.get()) == SQLITE_ROW) known = s.text(0);
    }
    if (known == folder) return true;
    // Paths are relative to the folder: another folder's rows mean nothing here.
    if (!exec("BEGIN") || !exec("DELETE FROM songs") || !exec("DELETE FROM playlists")) return false;
    Statement put(db_, "INSERT OR REPLACE INTO meta VALUES('folder', ?1)");
    if (!put) return false;
    put.bind(1, folder);
    if (sqlite3_step(put.get()) != SQLITE_DONE) {
        exec("ROLLBACK");
        return false;
    }
    return exec("COMMIT");
}

// Makes at most two attempts. With kSchemaVersion 1, a file of version 2 fails the first; its
// files are deleted, and the second finds version 0 and builds the tables. A failure in
// createSchema or claimFolder discards the file in the same way.
bool MusicIndex::open(const std::string& path, const std::string& folder) {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // NOMUTEX leaves the connection without a lock of its own, so two threads must not use it
        // at once.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db_, 2000);
            // Stays -1 when the query fails, as for a file that is no database, and so is refused
            // below. SQLite reports 0 for a file where no version was ever set.
            int version = -1;
            {
                Statement v(db_, "PRAGMA user_version");
                if (v && sqlite3_step(v.get()) == SQLITE_ROW) version = int(v.int64(0));
            }
            if ((version == 0 || version == kSchemaVersion) && createSchema() && claimFolder(folder)) return true;
        }
        // A file of another version or not a database: start a fresh index.
        Log::warning("MusicIndex", "replacing the index at %s", path.c_str());
        // A failed open can still yield a handle that has to be closed. Closing comes before the
        // removal, and the -wal and -shm files go too because they belong to the old database.
        sqlite3_close(db_);
        db_ = nullptr;
        std::remove(path.c_str());
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
    }
    return false;
}

std::map<std::string, IndexedSong> MusicIndex::loadSongs() {
    std::map<std::string, IndexedSong> out;
    if (!db_) return out;
    // The column numbers below follow this list, so both must change together.
    Statement s(db_,
                "SELECT path, size, mtime, pid, title, album, artist, album_artist, genre, composer, release, track,"
                " disc, duration, has_audio, format_id, format_flags, channels, rate, bits, art, art_w, art_h"
                " FROM songs");
    if (!s) return out;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        IndexedSong row;
        MediaItemRecord& r = *row.record;
        r.path = s.text(0);
        row.size = s.int64(1);
        row.mtimeNs = s.int64(2);
        // SQLite integers are signed 64-bit; store converts the id to that and this converts it
        // back.
        r.persistentID = MPMediaEntityPersistentID(s.int64(3));
        r.title = s.text(4);
        r.albumTitle = s.text(5);
        r.artist = s.text(6);
        r.albumArtist = s.text(7);
        r.genre = s.text(8);
        r.composer = s.text(9);
        r.releaseDate = s.text(10);
        r.trackNumber = int(s.int64(11));
        r.discNumber = int(s.int64(12));
        r.track.duration = s.real(13);
        r.track.hasAudioTrack = s.int64(14) != 0;
        r.track.format.formatID = std::uint32_t(s.int64(15));
        r.track.format.formatFlags = std::uint32_t(s.int64(16));
        r.track.format.channels = int(s.int64(17));
        r.track.format.sampleRate = int(s.int64(18));
        r.track.format.bitsPerChannel = int(s.int64(19));
        row.embeddedArtwork = s.int64(20) != 0;
        r.artworkWidth = int(s.int64(21));
        r.artworkHeight = int(s.int64(22));
        // r refers to the shared record, which survives the move of row, so its path can still
        // serve as the key.
        out.emplace(r.path, std::move(row));
    }
    // Read once at launch: the pages read need not stay cached.
    sqlite3_reset(s.get());
    sqlite3_db_release_memory(db_);
    return out;
}

std::map<std::string, MPMediaEntityPersistentID> MusicIndex::loadPlaylists() {
    std::map<std::string, MPMediaEntityPersistentID> out;
    if (!db_) return out;
    Statement s(db_, "SELECT path, pid FROM playlists");
    while (s && sqlite3_step(s.get()) == SQLITE_ROW) out.emplace(s.text(0), MPMediaEntityPersistentID(s.int64(1)));
    return out;
}

// Deletes first and inserts afterwards, so a path in both lists ends up stored. The first failed
// step clears ok, which skips the later steps and leads to the rollback.
bool MusicIndex::store(const std::map<std::string, const IndexedSong*>& changed, const std::vector<std::string>& removed,
                       const std::map<std::string, MPMediaEntityPersistentID>& playlists) {
    if (!db_) return false;
    if (!exec("BEGIN")) return false;
    bool ok = true;
    {
        // The block finalizes its statements before COMMIT or ROLLBACK runs.
        Statement del(db_, "DELETE FROM songs WHERE path = ?1");
        for (const std::string& p : removed) {
            if (!del) break;
            del.bind(1, p);
            ok = ok && sqlite3_step(del.get()) == SQLITE_DONE;
            sqlite3_reset(del.get());
        }
        // Without a column list, the 23 values must follow the order of the CREATE TABLE. As pid
        // is unique too, REPLACE also removes a different path's row that has the same pid.
        Statement put(db_,
                      "INSERT OR REPLACE INTO songs VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,"
                      " ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)");
        for (const auto& [path, row] : changed) {
            if (!put) {
                ok = false;
                break;
            }
            const MediaItemRecord& r = *row->record;
            // The map key is stored, not r.path, which becomes absolute once the song is in a
            // snapshot.
            put.bind(1, path);
            put.bind(2, row->size);
            put.bind(3, row->mtimeNs);
            put.bind(4, std::int64_t(r.persistentID));
            put.bind(5, r.title);
            put.bind(6, r.albumTitle);
            put.bind(7, r.artist);
            put.bind(8, r.albumArtist);
            put.bind(9, r.genre);
            put.bind(10, r.composer);
            put.bind(11, r.releaseDate);
            put.bind(12, std::int64_t(r.trackNumber));
            put.bind(13, std::int64_t(r.discNumber));
            put.bind(14, r.track.duration);
            put.bind(15, std::int64_t(r.track.hasAudioTrack));
            put.bind(16, std::int64_t(r.track.format.formatID));
            put.bind(17, std::int64_t(r.track.format.formatFlags));
            put.bind(18, std::int64_t(r.track.format.channels));
            put.bind(19, std::int64_t(r.track.format.sampleRate));
            put.bind(20, std::int64_t(r.track.format.bitsPerChannel));
            put.bind(21, std::int64_t(row->embeddedArtwork));
            put.bind(22, std::int64_t(r.artworkWidth));
            put.bind(23, std::int64_t(r.artworkHeight));
            ok = ok && sqlite3_step(put.get()) == SQLITE_DONE;
            // A statement must be reset before it can be bound again for the next row.
            sqlite3_reset(put.get());
        }
        // Playlists are not tracked as differences: the whole table is replaced by the given map.
        ok = ok && exec("DELETE FROM playlists");
        Statement pl(db_, "INSERT OR REPLACE INTO playlists VALUES(?1, ?2)");
        for (const auto& [path, pid] : playlists) {
            if (!pl) {
                ok = false;
                break;
            }
            pl.bind(1, path);
            pl.bind(2, std::int64_t(pid));
            ok = ok && sqlite3_step(pl.get()) == SQLITE_DONE;
            sqlite3_reset(pl.get());
        }
    }
    if (!ok) {
        // The message is read before ROLLBACK, whose own outcome would replace it.
        Log::warning("MusicIndex", "storing the scan failed: %s", sqlite3_errmsg(db_));
        exec("ROLLBACK");
        return false;
    }
    bool committed = exec("COMMIT");
    // The index is read once at launch and written after each scan: its
    // pages need not stay cached between scans.
    sqlite3_db_release_memory(db_);
    return committed;
}

} // namespace lv

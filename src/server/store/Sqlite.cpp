/*
 * Wraps the SQLite C calls so that each failure checked here surfaces as a StoreConflict or a
 * StoreFailure. A Connection owns the database handle, and a Statement owns one compiled statement
 * and borrows its Connection to look up error text. Use runs in a cycle: bind the parameters,
 * Step() through the rows, read the columns of the current row, then Reset() before the next
 * round. Run() does the last part of that cycle for statements whose rows are not needed.
 */
#include "server/store/Sqlite.hpp"

#include <sqlite3.h>

#include "server/store/Store.hpp"

namespace tumbora::server::sqlite {
namespace {

// Asks the connection for the extended code, which tells a duplicate key apart from other
// constraint errors. A second account with the same email becomes a StoreConflict, while a NULL in
// a NOT NULL column becomes a StoreFailure.
[[noreturn]] void Fail(sqlite3* db, int rc, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
        throw StoreConflict(message);
    }
    throw StoreFailure(message);
}

}  // namespace

Connection::Connection(const std::string& path, Mode mode) {
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY
                                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The text is copied first because sqlite3_errmsg points into memory that closing the
        // handle frees. The destructor does not run for a constructor that throws, so the handle
        // must be closed here.
        const std::string message = "cannot open database " + path + ": " +
                                    (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreFailure(message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
}

Connection::~Connection() {
    // The v2 close puts off freeing the handle while statements on it are still unfinalised.
    sqlite3_close_v2(db_);
}

void Connection::Exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message =
            std::string("SQL failed (") + sql + "): " + (error ? error : "");
        sqlite3_free(error);
        if (rc == SQLITE_CONSTRAINT) throw StoreConflict(message);
        throw StoreFailure(message);
    }
}

Statement Connection::Prepare(const char* sql) {
    return Statement(*this, sql);
}

std::int64_t Connection::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Connection::Changes() const {
    return sqlite3_changes(db_);
}

Statement::Statement(Connection& connection, const char* sql) : connection_(&connection) {
    const int rc = sqlite3_prepare_v3(connection.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                      &stmt_, nullptr);
    if (rc != SQLITE_OK) Fail(connection.handle(), rc, std::string("cannot prepare ") + sql);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_) {
    // Leaves the moved-from object with null, which sqlite3_finalize ignores, so the statement is
    // finalised once.
    other.stmt_ = nullptr;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // A view whose data pointer is null binds NULL, whereas an empty std::string binds an empty
    // text.
    const int rc =
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) Fail(connection_->handle(), rc, "cannot bind a parameter");
    return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) Fail(connection_->handle(), rc, "cannot bind a parameter");
    return *this;
}

Statement& Statement::BindNull(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) Fail(connection_->handle(), rc, "cannot bind a parameter");
    return *this;
}

Statement& Statement::BindOrNull(int index, std::string_view text) {
    return text.empty() ? BindNull(index) : Bind(index, text);
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(connection_->handle(), rc, "statement failed");
}

void Statement::Run() {
    // Declared before Step() so that the reset also happens when Step() throws.
    ResetGuard reset(*this);
    Step();
}

void Statement::Reset() {
    // The result is ignored because sqlite3_reset only repeats the error that Step() has already
    // thrown. Clearing the bindings then drops the pointers to the caller's text.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int column) const {
    // The text is fetched before its byte count, so the count refers to the UTF-8 form. NULL reads
    // back as an empty string, which mirrors BindOrNull().
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

}  // namespace tumbora::server::sqlite

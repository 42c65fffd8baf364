// OdbcHandle: owner of one ODBC handle (environment, connection or
// statement), freed with SQLFreeHandle when the owner goes away or reset()
// is called. Move-only.
//
// Freeing does not disconnect: a connection handle must be disconnected by
// its user before it is reset, as the driver manager refuses to free a
// connected handle (the handle would then leak, never be freed twice).

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_ODBC_HANDLE_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_ODBC_HANDLE_H_

#include <sql.h>

#include <utility>

class OdbcHandle {
 public:
  explicit OdbcHandle(SQLSMALLINT type) : type_(type) {}
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  OdbcHandle(OdbcHandle&& other) noexcept
      : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
  OdbcHandle& operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
      reset();
      type_ = other.type_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OdbcHandle() { reset(); }

  // Allocates a handle of this owner's type below `parent` (SQL_NULL_HANDLE
  // for an environment), freeing any handle held before. The ODBC result;
  // on failure no handle is held.
  SQLRETURN allocate(SQLHANDLE parent) {
    reset();
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(type_, parent, &handle);
    if (SQL_SUCCEEDED(rc)) handle_ = handle;
    return rc;
  }

  void reset() {
    if (handle_ != SQL_NULL_HANDLE) {
      SQLFreeHandle(type_, handle_);
      handle_ = nullptr;
    }
  }

  SQLHANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = nullptr;
};

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_ODBC_HANDLE_H_

#pragma once

// The errors of the database layer. Every one is an EngineError (platform/exception.h) carrying
// the engine's message and its diagnostic records; a subclass exists only where a caller must
// catch it apart.

#include "platform/exception.h"

namespace tessary::db {

// A statement or connection failed in the database. The message is the engine's own text;
// the sub-errors are the engine's diagnostic records (code and text).
class DatabaseError : public EngineError {
 public:
  using EngineError::EngineError;
};

// An INSERT or UPDATE broke a unique key (a document number taken meanwhile, for example).
class DuplicateKeyError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// Another connection kept a database of the transaction locked for longer than the engine waits
// (its busy timeout, a few times over): the transaction did not begin.
class LockTimeoutError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

}  // namespace tessary::db

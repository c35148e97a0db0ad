#pragma once

// The rows of a result, packed: each value is a tag byte and its bytes, each row one run of
// bytes in blocks of memory. A value becomes a Variant only when it is read, so a query holding
// many rows costs a few bytes per value instead of a Variant and its allocations, and the
// columns nobody reads are never converted.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/date_time.h"
#include "platform/variant.h"

namespace tessary::db {

class RowStore {
 public:
  // One row: its values by column position, read as Variants.
  class Row {
   public:
    Row(const RowStore* store, const char* data) : store_(store), data_(data) {}
    // The value of column; Null past the last column.
    Variant operator[](size_t column) const;
    size_t size() const { return store_->columns_; }
    // Where each value of the row starts (one entry per column), for reading them later.
    void ValuePositions(std::vector<const char*>& positions) const;
    // The same up to column only: positions, holding the first of them already, gets the
    // following ones until it holds that of column (which must be one of the row's).
    void ValuePositionsTo(std::vector<const char*>& positions, size_t column) const;

   private:
    const RowStore* store_;
    const char* data_;
  };

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    Iterator(const RowStore* store, size_t index) : store_(store), index_(index) {}
    Row operator*() const { return (*store_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    const RowStore* store_;
    size_t index_;
  };

  RowStore() = default;
  // A store moved from is empty.
  RowStore(RowStore&& other) noexcept { *this = std::move(other); }
  RowStore& operator=(RowStore&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    current_ = std::exchange(other.current_, 0);
    index_ = std::move(other.index_);
    rows_ = std::exchange(other.rows_, 0);
    row_size_ = std::exchange(other.row_size_, 0);
    row_values_ = std::exchange(other.row_values_, 0);
    columns_ = std::exchange(other.columns_, 0);
    others_ = std::move(other.others_);
    other.blocks_.clear();
    other.index_.clear();
    other.others_.clear();
    return *this;
  }
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  bool empty() const { return rows_ == 0; }
  size_t size() const { return rows_; }
  Row operator[](size_t index) const;
  Row front() const { return (*this)[0]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, rows_}; }

  // Drops the rows. A little memory is kept for the next result of the same size; what a large
  // result took is given back.
  void clear();
  // Keeps the first count rows (fewer than size()); their memory stays taken until clear.
  void Truncate(size_t count) {
    if (count < rows_) rows_ = count;
  }

  // Writing: the values of a row in column order, then EndRow. Every row has the same number of
  // values.
  // (Written here so that a result's every value is stored without a call of its own.)
  void AddNull() { AddFixed(kNull, nullptr, 0); }
  void AddInteger(int64_t value) {  // as a 32-bit integer when it fits
    if (value >= INT32_MIN && value <= INT32_MAX) {
      const auto v = static_cast<int32_t>(value);
      AddFixed(kInt32, &v, sizeof v);
    } else {
      AddLargeInteger(value);
    }
  }
  void AddLargeInteger(int64_t value) { AddFixed(kInt64, &value, sizeof value); }
  void AddDouble(double value) { AddFixed(kDouble, &value, sizeof value); }
  void AddDate(DateTime value) { AddFixed(kDate, &value.value, sizeof value.value); }
  // A text as it is.
  void AddText(std::string_view text) { AddTaggedText(kText, text); }
  // A text that reads as a date when it is one (TryParseDateTime), else as the text: parsed
  // only when read.
  void AddDateText(std::string_view text) { AddTaggedText(kDateText, text); }
  void Add(const Variant& value);
  void EndRow();

  // The value that starts at position (see Row::ValuePositions).
  Variant ValueAt(const char* position) const;

 private:
  enum Tag : uint8_t { kNull, kInt32, kInt64, kDouble, kDate, kText, kDateText, kOther };
  static constexpr size_t kBlockSize = 64 * 1024;
  // Memory kept by clear() for the next result.
  static constexpr size_t kKeptBlocks = 1;

  static const char* Skip(const char* position);
  // Where the next size bytes of the row being written go: the row is written in place at the
  // end of the current block, and moves to a block with room when it outgrows it.
  char* Room(size_t size) {
    if (current_ < blocks_.size()) {
      Block& b = blocks_[current_];
      if (b.size - b.used - row_size_ >= size) return b.data.get() + b.used + row_size_;
    }
    return MoveRow(size);
  }
  char* MoveRow(size_t size);
  // A value of a fixed size (a constant where called, so the copy is a plain store).
  void AddFixed(Tag tag, const void* data, size_t size) {
    char* at = Room(1 + size);
    *at = static_cast<char>(tag);
    if (size > 0) std::memcpy(at + 1, data, size);
    row_size_ += 1 + size;
    ++row_values_;
  }
  void AddTaggedText(Tag tag, std::string_view text);

  struct Block {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    size_t used = 0;  // by whole rows; the row being written follows
  };
  std::vector<Block> blocks_;
  size_t current_ = 0;  // the block being filled
  // Where each row starts, in pages of kIndexPage rows: the index grows without moving what it
  // holds, so a large result never needs its memory twice over.
  static constexpr size_t kIndexPage = 4096;
  std::vector<std::unique_ptr<const char*[]>> index_;
  size_t rows_ = 0;
  size_t row_size_ = 0;  // bytes of the row being written
  size_t row_values_ = 0;
  size_t columns_ = 0;
  std::vector<Variant> others_;  // values of kinds the tags do not cover, by index
};

}  // namespace tessary::db

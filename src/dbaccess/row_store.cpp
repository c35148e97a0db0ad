/*
 * Reads and writes the packed rows declared in row_store.h, where each value is a tag byte
 * followed by its bytes and texts carry a 7-bit length prefix. Writers place each value at the end
 * of the current block through Room; when the block is full, MoveRow copies the unfinished row
 * into a block with space. EndRow then commits the row and records its start in the paged index.
 * Readers reach a column by stepping Skip from the row start, and ValueAt turns the bytes there
 * into a Variant.
 */
#include "dbaccess/row_store.h"

#include <algorithm>
#include <cstring>

namespace tessary::db {
namespace {

template <typename T>
T Load(const char* p) {
  // memcpy rather than a cast, because values follow a one-byte tag and so have no alignment.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Lengths as 7 bits a byte, the lowest first, the high bit set on every byte but the last.
const char* ReadLength(const char* p, size_t& length) {
  length = 0;
  // Example: bytes 0xAC 0x02 give 44, then 2 shifted by 7, so a length of 300.
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return p;
  }
}

}  // namespace

Variant RowStore::Row::operator[](size_t column) const {
  if (column >= store_->columns_) return Variant::Null();
  const char* p = data_;
  // Each read walks every earlier value of the row, so ValuePositions pays off when many columns
  // are read.
  for (size_t c = 0; c < column; ++c) p = Skip(p);
  return store_->ValueAt(p);
}

void RowStore::Row::ValuePositions(std::vector<const char*>& positions) const {
  positions.resize(store_->columns_);
  const char* p = data_;
  for (size_t c = 0; c < store_->columns_; ++c) {
    positions[c] = p;
    p = Skip(p);
  }
}

void RowStore::Row::ValuePositionsTo(std::vector<const char*>& positions, size_t column) const {
  // An empty vector is first seeded with the row's first value.
  if (positions.empty()) positions.push_back(data_);
  while (positions.size() <= column) positions.push_back(Skip(positions.back()));
}

RowStore::Row RowStore::operator[](size_t index) const {
  // Example: row 5000 is on index page 1, slot 904.
  return Row(this, index_[index / kIndexPage][index % kIndexPage]);
}

void RowStore::clear() {
  rows_ = 0;
  if (index_.size() > 1) index_.resize(1);
  others_.clear();
  row_size_ = 0;
  row_values_ = 0;
  columns_ = 0;
  current_ = 0;
  if (blocks_.size() > kKeptBlocks) blocks_.resize(kKeptBlocks);
  for (Block& b : blocks_) b.used = 0;
}

const char* RowStore::Skip(const char* p) {
  // Each case must match the bytes its writer stores; kOther holds a 4-byte index into others_.
  switch (static_cast<Tag>(*p++)) {
    case kNull:
      return p;
    case kInt32:
      return p + sizeof(int32_t);
    case kInt64:
    case kDouble:
    case kDate:
      return p + 8;
    case kText:
    case kDateText: {
      size_t length = 0;
      p = ReadLength(p, length);
      return p + length;
    }
    case kOther:
      return p + sizeof(uint32_t);
  }
  return p;
}

Variant RowStore::ValueAt(const char* p) const {
  const auto tag = static_cast<Tag>(*p++);
  switch (tag) {
    case kNull:
      return Variant::Null();
    case kInt32:
      return Variant(Load<int32_t>(p));
    case kInt64:
      return Variant(Load<int64_t>(p));
    case kDouble:
      return Variant(Load<double>(p));
    case kDate:
      return Variant(DateTime{Load<double>(p)});
    case kText:
    case kDateText: {
      size_t length = 0;
      p = ReadLength(p, length);
      const std::string_view text(p, length);
      // A kDateText that does not parse reads back as its text.
      if (tag == kDateText) {
        if (auto d = TryParseDateTime(text)) return Variant(*d);
      }
      return Variant(text);
    }
    case kOther:
      return others_[Load<uint32_t>(p)];
  }
  return Variant::Null();
}

char* RowStore::MoveRow(size_t size) {
  // The whole unfinished row moves, so its written bytes count toward the room needed.
  const size_t needed = row_size_ + size;
  const char* row =
      current_ < blocks_.size() ? blocks_[current_].data.get() + blocks_[current_].used : nullptr;
  // Blocks kept from an earlier result may be too small for this row: take a new one.
  size_t next = current_ < blocks_.size() ? current_ + 1 : 0;
  while (next < blocks_.size() && blocks_[next].size - blocks_[next].used < needed) ++next;
  if (next >= blocks_.size()) {
    Block& b = blocks_.emplace_back();
    // A row larger than a block gets a block of its own, with room to grow.
    b.size = std::max(kBlockSize, 2 * needed);
    b.data = std::make_unique_for_overwrite<char[]>(b.size);
    next = blocks_.size() - 1;  // (the blocks' memory stays where it is)
  }
  Block& b = blocks_[next];
  // The old block's used is unchanged, so the copied partial row there is left behind as unused
  // bytes.
  if (row_size_ > 0) std::memcpy(b.data.get() + b.used, row, row_size_);
  current_ = next;
  return b.data.get() + b.used + row_size_;
}

void RowStore::AddTaggedText(Tag tag, std::string_view text) {
  // The tag, the length as 7 bits a byte (at most 10 bytes), the bytes.
  char* const start = Room(1 + 10 + text.size());
  char* at = start;
  *at++ = static_cast<char>(tag);
  size_t length = text.size();
  do {
    auto byte = static_cast<unsigned char>(length & 0x7F);
    length >>= 7;
    if (length != 0) byte |= 0x80;
    *at++ = static_cast<char>(byte);
  } while (length != 0);
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  row_size_ += static_cast<size_t>(at - start) + text.size();
  ++row_values_;
}

void RowStore::Add(const Variant& value) {
  switch (value.Type()) {
    case VarType::kNull:
      AddNull();
      return;
    case VarType::kInteger:
      AddInteger(value.ToInt64());
      return;
    case VarType::kInt64:
      AddLargeInteger(value.ToInt64());
      return;
    case VarType::kDouble:
      AddDouble(value.ToDouble());
      return;
    case VarType::kDate:
      AddDate(value.ToDate());
      return;
    case VarType::kString:
      AddText(value.Text());
      return;
    default: {
      // Kept as it is, so it reads back with its own type.
      const auto index = static_cast<uint32_t>(others_.size());
      others_.push_back(value);
      AddFixed(kOther, &index, sizeof index);
    }
  }
}

void RowStore::EndRow() {
  // The first row sets the column count; later rows are not checked against it.
  if (rows_ == 0) columns_ = row_values_;
  // A row of no values still needs a place of its own.
  char* at = Room(0);
  Block& b = blocks_[current_];
  b.used += row_size_;
  if (rows_ / kIndexPage >= index_.size()) {
    index_.push_back(std::make_unique_for_overwrite<const char*[]>(kIndexPage));
  }
  index_[rows_ / kIndexPage][rows_ % kIndexPage] = at - row_size_;
  ++rows_;
  row_size_ = 0;
  row_values_ = 0;
}

}  // namespace tessary::db

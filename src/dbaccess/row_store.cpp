#include "dbaccess/row_store.h"

#include <algorithm>
#include <cstring>

namespace tessary::db {
namespace {

template <typename T>
T Load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Lengths as 7 bits a byte, the lowest first, the high bit set on every byte but the last.
const char* ReadLength(const char* p, size_t& length) {
  length = 0;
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

RowStore::Row RowStore::operator[](size_t index) const {
  return Row(this, index_[index / kIndexPage][index % kIndexPage]);
}

void RowStore::clear() {
  rows_ = 0;
  if (index_.size() > 1) index_.resize(1);
  others_.clear();
  row_.clear();
  row_values_ = 0;
  columns_ = 0;
  current_ = 0;
  if (blocks_.size() > kKeptBlocks) blocks_.resize(kKeptBlocks);
  for (Block& b : blocks_) b.used = 0;
}

const char* RowStore::Skip(const char* p) {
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

void RowStore::AddTagged(Tag tag, const void* data, size_t size) {
  row_.push_back(static_cast<char>(tag));
  row_.append(static_cast<const char*>(data), size);
  ++row_values_;
}

void RowStore::AddLength(size_t length) {
  do {
    auto byte = static_cast<unsigned char>(length & 0x7F);
    length >>= 7;
    if (length != 0) byte |= 0x80;
    row_.push_back(static_cast<char>(byte));
  } while (length != 0);
}

void RowStore::AddNull() { AddTagged(kNull, nullptr, 0); }

void RowStore::AddInteger(int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    const auto v = static_cast<int32_t>(value);
    AddTagged(kInt32, &v, sizeof v);
  } else {
    AddLargeInteger(value);
  }
}

void RowStore::AddLargeInteger(int64_t value) { AddTagged(kInt64, &value, sizeof value); }

void RowStore::AddDouble(double value) { AddTagged(kDouble, &value, sizeof value); }

void RowStore::AddDate(DateTime value) { AddTagged(kDate, &value.value, sizeof value.value); }

void RowStore::AddText(std::string_view text) {
  row_.push_back(static_cast<char>(kText));
  AddLength(text.size());
  row_.append(text);
  ++row_values_;
}

void RowStore::AddDateText(std::string_view text) {
  row_.push_back(static_cast<char>(kDateText));
  AddLength(text.size());
  row_.append(text);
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
      AddTagged(kOther, &index, sizeof index);
    }
  }
}

void RowStore::EndRow() {
  if (rows_ == 0) columns_ = row_values_;
  // Blocks kept from an earlier result may be too small for this row: take a new one.
  while (current_ < blocks_.size() &&
         blocks_[current_].size - blocks_[current_].used < row_.size()) {
    ++current_;
  }
  if (current_ >= blocks_.size()) {
    Block& b = blocks_.emplace_back();
    b.size = std::max(kBlockSize, row_.size());
    b.data = std::make_unique_for_overwrite<char[]>(b.size);
    current_ = blocks_.size() - 1;
  }
  Block& b = blocks_[current_];
  char* at = b.data.get() + b.used;
  if (!row_.empty()) std::memcpy(at, row_.data(), row_.size());
  b.used += row_.size();
  if (rows_ / kIndexPage >= index_.size()) {
    index_.push_back(std::make_unique_for_overwrite<const char*[]>(kIndexPage));
  }
  index_[rows_ / kIndexPage][rows_ % kIndexPage] = at;
  ++rows_;
  row_.clear();
  row_values_ = 0;
}

}  // namespace tessary::db

/*
 * Implements font and string-list properties, collections and the ownership tree of components. A
 * TComponent owns its children through unique_ptr, in insertion order. The children of one owner
 * must have free names: InsertComponent and SetName both go through CheckNameFree, which looks
 * names up with FindComponent. TStrings keeps its lines in a vector and checks indexes with
 * CheckListIndex. It reports every change through Changed, passing -1 when the whole list changes.
 */
#include "components/component.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/exception.h"

namespace tessary {

const ClassInfo& TFont::StaticClass() {
  static const ClassInfo info{
      "TFont",
      &TPersistent::StaticClass(),
      {OrdinalProp("Charset", CharsetType(), &TFont::Charset),
       OrdinalProp("Color", ColorType(), &TFont::Color),
       OrdinalProp("Height", IntegerType(), &TFont::Height), TextProp("Name", &TFont::Name),
       OrdinalProp("Style", FontStylesType(), &TFont::Style)}};
  return info;
}

const ClassInfo& TStrings::StaticClass() {
  static const ClassInfo info{"TStrings", &TPersistent::StaticClass(), {}};
  return info;
}

void CheckListIndex(int index, int count) {
  if (index < 0 || index >= count) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& TStrings::Strings(int index) const {
  CheckListIndex(index, Count());
  return lines_[static_cast<size_t>(index)];
}

void TStrings::Put(int index, std::string_view line) {
  // Strings raises on a bad index before anything is written.
  Strings(index);  // bounds check
  lines_[static_cast<size_t>(index)] = std::string(line);
  Changed(index);
}

std::string TStrings::Text() const {
  std::string out;
  // Every line, the last included, ends in CR LF, so {"a", "b"} gives "a\r\nb\r\n".
  for (const std::string& line : lines_) out += line + "\r\n";
  return out;
}

void TStrings::SetText(std::string_view text) {
  lines_.clear();
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    lines_.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // A line ends at CR, at LF or at CR LF, and a CR LF pair counts as one break: "a\r\nb\n\nc"
    // gives "a", "b", "", "c", and a final break adds no empty line.
    const size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  // Called once after the whole list is rebuilt, also for an empty text, which leaves no lines.
  Changed(-1);
}

void TStrings::Clear() {
  lines_.clear();
  Changed(-1);
}

const ClassInfo& TCollectionItem::StaticClass() {
  static const ClassInfo info{"TCollectionItem", &TPersistent::StaticClass(), {}};
  return info;
}

const ClassInfo& TCollection::StaticClass() {
  static const ClassInfo info{"TCollection", &TPersistent::StaticClass(), {}};
  return info;
}

TCollectionItem& TCollection::Items(int index) const {
  CheckListIndex(index, Count());
  return *items_[static_cast<size_t>(index)];
}

const ClassInfo& TComponent::StaticClass() {
  static const ClassInfo info{
      "TComponent",
      &TPersistent::StaticClass(),
      {TextProp<TComponent>("Name", &TComponent::Name, &TComponent::SetName),
       OrdinalProp("Tag", IntegerType(), &TComponent::Tag)}};
  return info;
}

TComponent::~TComponent() {
  // Last created goes first, so a component never outlives one created before it.
  while (!components_.empty()) components_.pop_back();
}

void TComponent::SetName(std::string_view name) {
  // The component itself is excepted, so keeping its own name passes; on a clash the old name
  // stays, because the check runs before the assignment.
  if (owner_ != nullptr) owner_->CheckNameFree(name, this);
  name_ = std::string(name);
}

TComponent& TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw Exception("component index " + std::to_string(index) + " out of bounds of " + name_);
  }
  return *components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Empty names never match, so any number of unnamed children can live side by side.
  if (name.empty()) return nullptr;
  for (const auto& c : components_) {
    if (SameAscii(c->name_, name)) return c.get();
  }
  return nullptr;
}

TComponent& TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  // With except set to nullptr, any child already holding the name raises; the component is then
  // destroyed along with the argument.
  CheckNameFree(component->name_, nullptr);
  component->owner_ = this;
  components_.push_back(std::move(component));
  return *components_.back();
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent& component) {
  const auto it = std::find_if(components_.begin(), components_.end(),
                               [&](const auto& c) { return c.get() == &component; });
  // A component not owned here yields nullptr, and nothing changes.
  if (it == components_.end()) return nullptr;
  std::unique_ptr<TComponent> out = std::move(*it);
  components_.erase(it);
  // Cleared so that a later SetName no longer checks against this owner.
  out->owner_ = nullptr;
  return out;
}

void TComponent::CheckNameFree(std::string_view name, const TComponent* except) const {
  const TComponent* other = FindComponent(name);
  if (other != nullptr && other != except) {
    throw Exception("A component named " + std::string(name) + " already exists in " +
                    (name_.empty() ? std::string(ClassName()) : name_));
  }
}

}  // namespace tessary

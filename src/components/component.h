#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/persistent.h"

namespace tessary {

// The base classes of the component model: the font and the text list that controls hold,
// collections of items, and components, which own other components and are destroyed with
// their owner.

// Raises Exception "List index out of bounds (index)" unless 0 <= index < count.
void CheckListIndex(int index, int count);

// Font of a control. Published: Charset, Color, Height, Name, Style.
class TFont : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  std::string Name = "MS Sans Serif";
  int32_t Height = -11;
  int32_t Color = kClWindowText;
  int32_t Charset = kDefaultCharset;
  uint32_t Style = 0;  // bits of FontStylesType()
};

// A list of text lines (the items of a combo box, the lines of a memo). Publishes nothing;
// its lines are reached through the methods.
class TStrings : public TPersistent {
 public:
  TStrings() = default;
  TStrings(std::initializer_list<std::string> lines) : lines_(lines) {}
  // Copies the lines only: OnChange belongs to the control that holds the list.
  TStrings(const TStrings& other) : TPersistent(other), lines_(other.lines_) {}
  TStrings& operator=(const TStrings& other) {
    lines_ = other.lines_;
    Changed(-1);
    return *this;
  }
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(lines_.size()); }
  // Line i; raises Exception "List index out of bounds (i)" outside 0..Count()-1.
  const std::string& Strings(int index) const;
  void Put(int index, std::string_view line);
  void Add(std::string_view line) {
    lines_.emplace_back(line);
    Changed(Count() - 1);
  }
  void Clear();
  std::span<const std::string> Lines() const { return lines_; }

  // All lines, each followed by CR LF.
  std::string Text() const;
  // Replaces the lines by the text split at CR LF, LF or CR; a final line break adds no line.
  void SetText(std::string_view text);

  // Called after a line was added or replaced (with its index) and after the whole list was
  // replaced or cleared (with -1). Controls that keep a selection in the list set it, since a
  // real list control loses its selection when the selected line or the whole list is replaced.
  std::function<void(int index)> OnChange;

 private:
  void Changed(int index) {
    if (OnChange) OnChange(index);
  }

  std::vector<std::string> lines_;
};

// An item of a TCollection (a list-view column, a status-bar panel).
class TCollectionItem : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// A list of items of one class owned by a control and published as one property ("Columns",
// "Panels"). Items are reached by position.
class TCollection : public TPersistent {
 public:
  TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Item i (0-based); raises Exception outside 0..Count()-1.
  TCollectionItem& Items(int index) const;
  void Clear() { items_.clear(); }

 protected:
  // Appends an item; derived collections add items of their own class through it.
  template <class T>
  T& AddItem() {
    items_.push_back(std::make_unique<T>());
    return static_cast<T&>(*items_.back());
  }

 private:
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

// A component: a named object that owns other components. Owned components are kept in
// creation order and destroyed with their owner. Published: Name, Tag.
class TComponent : public TPersistent {
 public:
  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  ~TComponent() override;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  const std::string& Name() const { return name_; }
  // Raises Exception when the owner already owns another component of that name (without
  // case); an empty name is always accepted.
  void SetName(std::string_view name);
  int32_t Tag = 0;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Owned component i (0-based, creation order); raises Exception outside the bounds.
  TComponent& Components(int index) const;
  // The owned component of that name (without case), or nullptr. Does not search deeper.
  TComponent* FindComponent(std::string_view name) const;

  // Takes ownership of a component and appends it. Raises Exception when its name is taken
  // (the component is then destroyed). Returns the component.
  TComponent& InsertComponent(std::unique_ptr<TComponent> component);
  // Creates a component of type T owned by this one, named name.
  template <class T, class... Args>
  T& Create(std::string_view name, Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    component->SetName(name);
    T& ref = *component;
    InsertComponent(std::move(component));
    return ref;
  }
  // Releases an owned component to the caller; nullptr when this component does not own it.
  std::unique_ptr<TComponent> RemoveComponent(TComponent& component);

  // Creation from a form's resource: between BeginLoading() and Loaded() a component only
  // records values that need the other components of the form (the language controller's
  // Active); Loaded(), called once every component exists, applies them. Overrides call the
  // inherited Loaded() first.
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  virtual void Loaded() { loading_ = false; }

 private:
  void CheckNameFree(std::string_view name, const TComponent* except) const;

  bool loading_ = false;
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
};

}  // namespace tessary

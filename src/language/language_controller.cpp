/*
 * Applies a loaded language package to a tree of components. SetActive(true) loads the XML
 * document and gives it to a TLangReader. LoadComponent applies the root element to a form or data
 * module, then the element found by name to each named, non-excluded component, then recurses into
 * owned components. For each element TReaderFactory picks a reader, which sends every attribute
 * through ApplyPath: the name is split at dots, object properties and indexed Items or Columns are
 * walked, and the text, read in the component's font code page, is assigned. A failure in one
 * attribute is caught, and the exclusion list reaches the reader through the list's OnChange
 * handler.
 */
#include "language/language_controller.h"

#include <charconv>
#include <optional>

#include "common/text.h"
#include "components/component_sets.h"
#include "components/forms.h"
#include "platform/ascii.h"
#include "platform/codepage.h"

namespace tessary {
namespace {

// The index of a path segment: a decimal number, optionally signed; nullopt otherwise.
std::optional<int> ParseIndex(std::string_view text) {
  // from_chars rejects a leading '+', so one is stripped first; "+3" gives 3. A minus sign parses,
  // but a negative index fails the range checks later.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The emptiness test follows the strip, so "+" alone gives nullopt. "3a" fails because end stops
  // short of the text's end, and an out-of-range number fails on ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The object at an indexed segment ("Items_3", "Columns_1") of obj, by the kind of obj; obj
// itself when the index lies outside; nullptr when there is nothing to walk to.
TPersistent* WalkIndex(TPersistent* obj, std::string_view base, int index) {
  // Collections are tested first. When an index lies outside, obj itself is returned, so the last
  // segment then applies to the container: "Items_9.Caption" on a view with 3 items sets the
  // view's Caption.
  if (auto* collection = dynamic_cast<TCollection*>(obj)) {
    return index >= 0 && index < collection->Count() ? &collection->Items(index) : obj;
  }
  if (auto* view = dynamic_cast<TListView*>(obj)) {
    // Only a "Columns" base selects columns; any other base on a list view walks its items.
    if (SameAscii(base, "Columns")) {
      return index >= 0 && index < view->Columns.Count() ? &view->Columns.Items(index) : obj;
    }
    return index >= 0 && index < view->Items.Count() ? &view->Items.Item(index) : obj;
  }
  if (dynamic_cast<TListItems*>(obj) != nullptr) return obj;
  if (auto* tree = dynamic_cast<TTreeView*>(obj)) {
    if (!SameAscii(base, "Items")) return obj;
    return index >= 0 && index < tree->Items.Count() ? &tree->Items.Item(index) : obj;
  }
  // For other kinds the index is ignored and base is read as an object property, so "Panels_2"
  // gives the Panels object.
  return GetClassProp(obj, base);
}

void ApplyPath(TComponent* component, std::string_view path, const std::string& value) {
  // The segments, each trimmed; the last one names what is assigned.
  std::vector<std::string> segments;
  // Splits at each dot and trims each piece, so "Font . Name" gives "Font" and "Name". A path with
  // no dot gives one segment.
  for (size_t dot; (dot = path.find('.')) != std::string_view::npos; path.remove_prefix(dot + 1)) {
    segments.push_back(Trim(path.substr(0, dot)));
  }
  segments.push_back(Trim(path));

  TPersistent* obj = component;
  // last is a copy because an unwalkable indexed segment replaces it and ends the walk.
  std::string last = segments.back();
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    const size_t underscore = segment.find('_');
    if (underscore == std::string_view::npos) {
      obj = GetClassProp(obj, segment);
      // A missing or non-object property abandons the whole attribute without assigning anything.
      if (obj == nullptr) return;
      continue;
    }
    const std::string_view base = segment.substr(0, underscore);
    const std::optional<int> index = ParseIndex(segment.substr(underscore + 1));
    // Segments after the break are dropped, so "Foo_x.Bar" assigns Foo on the current object.
    if (!index || !(SameAscii(base, "Items") || SameAscii(base, "Columns"))) {
      last = std::string(base);  // "Caption_1.Text" assigns the caption
      break;
    }
    obj = WalkIndex(obj, base, *index);
    if (obj == nullptr) return;
  }

  // S = N + "_" + K; K is set only when the text after "_" is a number.
  const size_t underscore = last.find('_');
  // For "Items_3", name is "Items" and the index is 3. For "Lines_x", name is "Lines" with no
  // index. With no underscore, substr(0, npos) keeps the whole text as name.
  const std::optional<int> parsed =
      underscore == std::string::npos ? std::nullopt : ParseIndex(last.substr(underscore + 1));
  const bool has_index = parsed.has_value();
  const int index = parsed.value_or(0);
  const std::string name = last.substr(0, underscore);
  // "Items_3" on a combo box, "Lines_0" on a memo: the string list itself.
  if (obj == component && has_index) obj = GetClassProp(obj, name);
  if (obj == nullptr) return;
  if (auto* list = dynamic_cast<TStrings*>(obj)) {
    // A string list reached without an index takes nothing.
    if (!has_index) return;
    while (list->Count() <= index) list->Add("");
    list->Put(index, value);
  } else if (auto* item = dynamic_cast<TListItem*>(obj); item && SameAscii(name, "Caption")) {
    item->Caption = value;
  } else if (auto* node = dynamic_cast<TTreeNode*>(obj); node && SameAscii(name, "Text")) {
    node->Text = value;
  } else {
    // The general path through the property tables; its result is not checked, and what it raises
    // is caught by ApplyAttribute.
    SetPropPath(obj, name, Variant(value));
  }
}

// The code page a component's texts are drawn in: that of its font's character set (a window's
// converter sets it to GB or Big5), else the system's. Packages are applied after the window
// was converted, so their texts are read in the code page they will be shown in.
int TextCodePage(TComponent* component) {
  // Only the GB2312 and Big5 character sets pick a code page; any other charset, or no Font
  // property, gives the system's.
  if (auto* font = dynamic_cast<TFont*>(GetClassProp(component, "Font"))) {
    if (font->Charset == kGb2312Charset) return 936;
    if (font->Charset == kChineseBig5Charset) return 950;
  }
  return SystemCodePage();
}

template <class Combo>
void ReadKeepingSelection(TComponent* component, TComponentRead& reader) {
  auto* combo = dynamic_cast<Combo*>(component);
  // -1 is kept when the component is not a Combo, and nothing is restored afterward.
  const int32_t selected = combo != nullptr ? combo->ItemIndex() : -1;
  // The qualified call skips virtual dispatch; calling reader.ReadAttributes() would re-enter the
  // combo reader's override and recurse without end.
  reader.TComponentRead::ReadAttributes();
  if (combo != nullptr) combo->SetItemIndex(selected);
}

}  // namespace

void TComponentRead::ReadAttribute(const Variant& which) {
  // An element with no attributes is skipped before which is examined.
  if (node_.AttributeCount() == 0) return;
  XmlNode attribute;
  switch (which.Type()) {
    case VarType::kSmallInt:
    case VarType::kInteger:
    case VarType::kByte:
      attribute = node_.Attribute(which.ToInt());
      break;
    case VarType::kString:
      attribute = node_.Attribute(which.Text());
      break;
    default:
      return;
  }
  // A position or name that selects no attribute gives a null node, and nothing is applied.
  if (attribute) ApplyAttribute(attribute);
}

void TComponentRead::ReadAttributes() {
  const int count = node_.AttributeCount();
  // Each attribute is applied by position, in the element's order, so a later attribute can
  // overwrite what an earlier one set.
  for (int i = 0; i < count; ++i) ReadAttribute(Variant(i));
}

void TComponentRead::ApplyAttribute(const XmlNode& attribute) {
  // Only exceptions derived from std::exception are caught here.
  try {
    // The code page is computed for each attribute, so a Font.Charset attribute earlier on the
    // element changes how the attributes after it are decoded.
    ApplyPath(component_, attribute.Name(), GetNodeText(attribute, TextCodePage(component_)));
  } catch (const std::exception&) {
    // A value the property cannot take: that attribute is skipped.
  }
}

void TCustomComboBoxRead::ReadAttributes() {
  ReadKeepingSelection<TCustomComboBox>(GetComponent(), *this);
}

void TwwDBCustomComboBoxRead::ReadAttributes() {
  ReadKeepingSelection<TwwDBCustomComboBox>(GetComponent(), *this);
}

std::unique_ptr<ILangRead> TReaderFactory::CreateReader(TComponent* component,
                                                        const XmlNode& node) {
  // Because this test comes first, a component that passes both casts gets the data-aware reader.
  if (dynamic_cast<TwwDBCustomComboBox*>(component) != nullptr) {
    return std::make_unique<TwwDBCustomComboBoxRead>(component, node);
  }
  if (dynamic_cast<TCustomComboBox*>(component) != nullptr) {
    return std::make_unique<TCustomComboBoxRead>(component, node);
  }
  return std::make_unique<TComponentRead>(component, node);
}

void TLangReader::Apply(TComponent& component, const XmlNode& node) {
  // The reader exists only for this call, and both events receive the same element the reader
  // applies.
  DoBeforeLoadComponent(component, node);
  TReaderFactory::CreateReader(&component, node)->ReadAttributes();
  DoAfterLoadComponent(component, node);
}

void TLangReader::LoadComponent(TComponent& component) {
  // A named form receives two elements: the root first, then the one found by its name.
  if (dynamic_cast<TCustomForm*>(&component) != nullptr ||
      dynamic_cast<TDataModule*>(&component) != nullptr) {
    // With no document, or a document without a root, the root step is skipped.
    if (const XmlNode root = document_ ? document_->DocumentElement() : XmlNode()) {
      Apply(component, root);
    }
  }
  const std::string& name = component.Name();
  // Unnamed and excluded components skip only their own element; the loop below still visits what
  // they own.
  if (!name.empty() && !IsExcluded(name)) {
    if (const XmlNode node = FindComponentNode(name)) Apply(component, node);
  }
  // Each owned component is visited depth first, in Components order.
  for (int i = 0; i < component.ComponentCount(); ++i) LoadComponent(component.Components(i));
}

bool TLangReader::IsExcluded(std::string_view name) const {
  const std::string trimmed = Trim(name);
  for (const std::string& entry : Excluded) {
    // Entries are trimmed on every comparison, so the list may keep surrounding spaces.
    if (SameAscii(Trim(entry), trimmed)) return true;
  }
  return false;
}

XmlNode TLangReader::FindComponentNode(std::string_view name) const {
  // A name that is no XML name names no element (XPath would read some as patterns).
  if (!document_ || !IsXmlName(name)) return {};
  // "//" selects the first element of that name at any depth, in document order.
  return document_->SelectSingleNode("//" + std::string(name));
}

void TLangReader::DoAfterLoadComponent(TComponent& component, const XmlNode& node) {
  if (AfterLoadComponent) AfterLoadComponent(component, node);
}

void TLangReader::DoBeforeLoadComponent(TComponent& component, const XmlNode& node) {
  if (BeforeLoadComponent) BeforeLoadComponent(component, node);
}

TLanguageController::TLanguageController() {
  // While no reader exists the change is not copied; SetActive(true) copies the current list when
  // it creates one.
  exclude_.OnChange = [this](int) {
    if (reader_) {
      const auto lines = exclude_.Lines();
      reader_->Excluded.assign(lines.begin(), lines.end());
    }
  };
}

TLanguageController::~TLanguageController() = default;

const ClassInfo& TLanguageController::StaticClass() {
  static const ClassInfo info{"TLanguageController", &TComponent::StaticClass(), {}};
  return info;
}

bool TLanguageController::Active() const {
  // The reader is not checked here; GetReader checks both.
  return document_ != nullptr && !document_->DocumentElement().IsNull();
}

void TLanguageController::Release() {
  // The reader goes first; it shares the document, which stays alive until both are released.
  reader_.reset();
  document_.reset();
}

void TLanguageController::SetActive(bool active) {
  // While streaming, only the wanted state is recorded; Loaded opens the package afterwards.
  if (Loading()) {
    streamed_active_ = active;
    return;
  }
  // Asking for the current state changes nothing and fires no events.
  if (active == Active()) return;
  if (!active) {
    DoBeforeClose();
    Release();
    DoAfterClose();
    return;
  }
  // BeforeOpen fires before the name is checked, so it fires even when the open then raises.
  DoBeforeOpen();
  Release();
  if (package_file_.empty()) {
    throw LanguageControllerError("Cannot Find File " + package_file_ + "!");
  }
  // The document stays local until it parses, so on failure document_ stays null, the controller
  // stays inactive and AfterOpen does not fire.
  auto document = std::make_shared<XmlDocument>(LoadXMLFile(package_file_));
  if (document->ParseErrorCode() != 0) {
    throw LanguageControllerError(document->ParseErrorReason());
  }
  document_ = std::move(document);
  reader_ = std::make_unique<TLangReader>(document_);
  const auto lines = exclude_.Lines();
  reader_->Excluded.assign(lines.begin(), lines.end());
  // The events are copied when the package opens; assigning the controller's events later does not
  // reach the current reader.
  reader_->BeforeLoadComponent = BeforeLoadComponent;
  reader_->AfterLoadComponent = AfterLoadComponent;
  DoAfterOpen();
}

void TLanguageController::SetPackageFile(std::string_view file) {
  // The same name leaves an active controller active; a new name closes it, firing the close
  // events only if it was open.
  if (file == package_file_) return;
  package_file_ = std::string(file);
  SetActive(false);
}

void TLanguageController::SetExcludeControls(const TStrings* list) {
  if (list == nullptr) {
    exclude_.Clear();
  } else {
    exclude_ = *list;
  }
}

TLangReader& TLanguageController::GetReader() {
  if (!Active() || !reader_) throw LanguageControllerError("No active LanguageController!");
  return *reader_;
}

void TLanguageController::Loaded() {
  TComponent::Loaded();
  // The base Loaded runs first, and the package opens only when Active was streamed as true.
  if (streamed_active_) SetActive(true);
}

void TLanguageController::DoAfterClose() {
  if (AfterClose) AfterClose(*this);
}
void TLanguageController::DoAfterOpen() {
  if (AfterOpen) AfterOpen(*this);
}
void TLanguageController::DoBeforeClose() {
  if (BeforeClose) BeforeClose(*this);
}
void TLanguageController::DoBeforeOpen() {
  if (BeforeOpen) BeforeOpen(*this);
}
void TLanguageController::DoAfterLoadComponent(TComponent& component, const XmlNode& node) {
  if (AfterLoadComponent) AfterLoadComponent(component, node);
}
void TLanguageController::DoBeforeLoadComponent(TComponent& component, const XmlNode& node) {
  if (BeforeLoadComponent) BeforeLoadComponent(component, node);
}

const ClassInfo& TVlLangController::StaticClass() {
  // The property tables list the published properties in this order; Active is read and written
  // through Active and SetActive, and ExcludeControls gives the list object itself.
  static const ClassInfo info{
      "TVlLangController",
      &TLanguageController::StaticClass(),
      {OrdinalProp<TVlLangController>("Active", BooleanType(), &TVlLangController::Active,
                                      &TVlLangController::SetActive),
       MethodProp("AfterClose", "TNotifyEvent", &TVlLangController::AfterClose),
       MethodProp("AfterOpen", "TNotifyEvent", &TVlLangController::AfterOpen),
       MethodProp("BeforeClose", "TNotifyEvent", &TVlLangController::BeforeClose),
       MethodProp("BeforeOpen", "TNotifyEvent", &TVlLangController::BeforeOpen),
       MethodProp("AfterLoadComponent", "TLoadComponentEvent",
                  &TVlLangController::AfterLoadComponent),
       MethodProp("BeforeLoadComponent", "TLoadComponentEvent",
                  &TVlLangController::BeforeLoadComponent),
       ObjectProp<TVlLangController>(
           "ExcludeControls", "TStrings",
           [](TVlLangController& c) -> TPersistent* { return &c.ExcludeControls(); }),
       TextProp<TVlLangController>("LangPackageName", &TVlLangController::LangPackageName,
                                   &TVlLangController::SetLangPackageName),
       OrdinalProp("DesignType", DesignTypeType(), &TVlLangController::DesignType)}};
  return info;
}

void TVlLangController::SetLangPackageName(std::string_view name) {
  if (name == package_name_) return;
  package_name_ = std::string(name);
  // With no language folder GetLangDir gives an empty text, so "TdmBatch" becomes "TdmBatch.Lng",
  // read relative to the current directory.
  SetPackageFile(GetLangDir(DesignType) + package_name_ + ".Lng");
}

}  // namespace tessary

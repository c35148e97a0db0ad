#pragma once

// Language controllers: a component that loads one language package and applies it to a form
// or data module and everything that form owns. Each component's element is found by the
// component's name; every attribute of the element names a property path and holds its text:
//   Caption, Font.Name            a property, or one of an object-typed property
//   Items_3, Lines_0              a line of a string list (lines are added up to it)
//   Columns_1.Caption, Items_0.Caption   a column or item of a list view
//   Panels.Items_0.Text           an item of a collection
//   Items_2.Text                  a node of a tree view, in flat order
// An index form is walked for "Items" and "Columns" only; anything that cannot be reached or
// assigned is skipped and the rest goes on.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/component.h"
#include "language/lang_package.h"
#include "language/xml_document.h"
#include "platform/exception.h"
#include "platform/variant.h"

namespace tessary {

// An error of a language controller: a package that cannot be loaded, or no active package.
class LanguageControllerError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "LanguageControllerError"; }
};

// Called with a component and its package element (the root element for the form itself).
using TLoadComponentEvent =
    std::function<void(TComponent& xComponent, const XmlNode& xComponentNode)>;
class TLanguageController;
using TNotifyEvent = std::function<void(TLanguageController& sender)>;

// Applies one package element to one component.
class ILangRead {
 public:
  virtual ~ILangRead() = default;
  virtual TComponent* GetComponent() const = 0;
  virtual XmlNode GetComponentNode() const = 0;
  virtual void SetComponent(TComponent* component) = 0;
  virtual void SetComponentNode(const XmlNode& node) = 0;
  // Applies the element's attribute at a position (a small, ordinary or byte-sized integer) or
  // of a name (a text); any other value selects nothing.
  virtual void ReadAttribute(const Variant& which) = 0;
  // Applies every attribute, in order.
  virtual void ReadAttributes() = 0;
};

// The reader of any component.
class TComponentRead : public ILangRead {
 public:
  TComponentRead(TComponent* component, const XmlNode& node) : component_(component), node_(node) {}

  TComponent* GetComponent() const override { return component_; }
  XmlNode GetComponentNode() const override { return node_; }
  void SetComponent(TComponent* component) override { component_ = component; }
  void SetComponentNode(const XmlNode& node) override { node_ = node; }
  void ReadAttribute(const Variant& which) override;
  void ReadAttributes() override;

 protected:
  // Assigns the attribute's text to the property its name designates; never raises.
  virtual void ApplyAttribute(const XmlNode& attribute);

 private:
  TComponent* component_;
  XmlNode node_;
};

// The readers of combo boxes keep the selection while the item texts are replaced.
class TCustomComboBoxRead : public TComponentRead {
 public:
  using TComponentRead::TComponentRead;
  void ReadAttributes() override;
};

class TwwDBCustomComboBoxRead : public TComponentRead {
 public:
  using TComponentRead::TComponentRead;
  void ReadAttributes() override;
};

class TReaderFactory {
 public:
  // The reader for the kind of component: the third-party data-aware combo box (tested
  // first), a combo box, or any other component.
  static std::unique_ptr<ILangRead> CreateReader(TComponent* component, const XmlNode& node);
};

// Walks a component and what it owns and applies the package document to each.
class TLangReader {
 public:
  explicit TLangReader(std::shared_ptr<const XmlDocument> document)
      : document_(std::move(document)) {}
  virtual ~TLangReader() = default;
  TLangReader(const TLangReader&) = delete;
  TLangReader& operator=(const TLangReader&) = delete;

  // A form or data module takes the root element's attributes first; then every named
  // component that is not excluded takes the first element named after it; then the
  // components it owns, recursively, in ownership order.
  virtual void LoadComponent(TComponent& component);

  // True when an entry of Excluded equals the name, both trimmed, letters without case.
  bool IsExcluded(std::string_view name) const;
  // The first element of the document named name, or no node.
  XmlNode FindComponentNode(std::string_view name) const;

  std::vector<std::string> Excluded;
  TLoadComponentEvent BeforeLoadComponent, AfterLoadComponent;

 protected:
  void DoAfterLoadComponent(TComponent& component, const XmlNode& node);
  void DoBeforeLoadComponent(TComponent& component, const XmlNode& node);

 private:
  void Apply(TComponent& component, const XmlNode& node);

  std::shared_ptr<const XmlDocument> document_;
};

// The generic controller: the package is given by its file name.
class TLanguageController : public TComponent {
 public:
  TLanguageController();
  ~TLanguageController() override;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  // True when a package is loaded (a document with a root element).
  bool Active() const;
  // true: loads PackageFile and makes a reader; raises LanguageControllerError "Cannot Find
  // File %s!" for an empty file name and the parser's reason for a file that does not load or
  // parse (the controller stays inactive). false: releases the document and the reader.
  // While the controller is loading, the value is kept for Loaded().
  void SetActive(bool active);

  const std::string& PackageFile() const { return package_file_; }
  // A new file name deactivates the controller.
  void SetPackageFile(std::string_view file);

  // Names of components whose own elements are not applied; changes reach the reader at once.
  TStrings& ExcludeControls() { return exclude_; }
  // Copies the list, or clears it for none.
  void SetExcludeControls(const TStrings* list);

  const std::shared_ptr<XmlDocument>& Document() const { return document_; }
  // Raises LanguageControllerError "No active LanguageController!" when inactive.
  TLangReader& GetReader();

  void Loaded() override;

  TLoadComponentEvent BeforeLoadComponent, AfterLoadComponent;
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;

 protected:
  virtual void DoAfterClose();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoBeforeOpen();
  virtual void DoAfterLoadComponent(TComponent& component, const XmlNode& node);
  virtual void DoBeforeLoadComponent(TComponent& component, const XmlNode& node);

 private:
  void Release();

  std::string package_file_;
  std::shared_ptr<XmlDocument> document_;
  TStrings exclude_;
  std::unique_ptr<TLangReader> reader_;
  bool streamed_active_ = false;
};

// The module's controller: the package is given by its name and found in the language folder
// of the design type's configuration. Publishes, in this order, Active, AfterClose, AfterOpen,
// BeforeClose, BeforeOpen, AfterLoadComponent, BeforeLoadComponent (events: GetMethodProp and
// SetMethodProp), ExcludeControls, LangPackageName and DesignType.
class TVlLangController : public TLanguageController {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  const std::string& LangPackageName() const { return package_name_; }
  // A new name sets PackageFile to the language folder + name + ".Lng" (which deactivates the
  // controller); the current name changes nothing. Raises what reading the configuration
  // raises.
  void SetLangPackageName(std::string_view name);

  // Changing it later does not move PackageFile.
  TDesignType DesignType = TDesignType::dtClient;

 private:
  std::string package_name_;
};

}  // namespace tessary

/*
 * Wraps libxml2 for reading language packages. XmlDocument owns a parsed tree, while XmlNode is a
 * non-owning handle into it. Names, texts and XPath expressions are converted between UTF-8 and
 * the system code page each time they cross. LoadFile initialises the library once, checks that
 * the file opens, and parses with error printing and network access off; on failure it returns a
 * rootless document whose code and reason come from libxml's last error. Selection goes through
 * SelectFirst, which evaluates XPath with errors silenced. LoadXMLFile first maps a stored path to
 * an OS path and turns any exception into a failure document.
 */
#include "language/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace tessary {
namespace {

// Deleters that let unique_ptr free each libxml object with its matching function on every return
// path, early ones included.
struct XmlFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};
struct ParserCtxtFree {
  void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;
using ParserCtxt = std::unique_ptr<xmlParserCtxt, ParserCtxtFree>;
using XPathContext = std::unique_ptr<xmlXPathContext, XPathContextFree>;
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

void InitLibrary() {
  static std::once_flag once;
  // call_once runs the initialisation and alias registration exactly once, even when the first
  // loads happen on several threads.
  std::call_once(once, [] {
    xmlInitParser();
    // Files declared GB2312 or Big5 are written by tools that use the Windows code pages,
    // which hold more characters than the strict standards iconv applies to those names.
    xmlAddEncodingAlias("CP936", "GB2312");
    xmlAddEncodingAlias("CP936", "GBK");
    xmlAddEncodingAlias("CP950", "BIG5");
  });
}

// Installed as the XPath context's error handler so an invalid expression prints nothing;
// SelectFirst's result check turns it into nullptr.
void IgnoreXPathError(void*, xmlError*) {}

std::string FromUtf8(const xmlChar* text) {
  // libxml leaves some names and contents null; those read as "".
  if (text == nullptr) return {};
  return Utf8ToCodePage(reinterpret_cast<const char*>(text), SystemCodePage());
}

std::string ToUtf8Text(std::string_view text) { return CodePageToUtf8(text, SystemCodePage()); }

// The pointer is valid only while utf8 lives, which is why callers keep the converted text in a
// named local for the whole call.
const xmlChar* Xml(const std::string& utf8) {
  return reinterpret_cast<const xmlChar*>(utf8.c_str());
}

// The first node the expression selects from context, or nullptr.
xmlNode* SelectFirst(xmlDoc* doc, xmlNode* context, std::string_view xpath) {
  if (doc == nullptr) return nullptr;
  XPathContext ctx(xmlXPathNewContext(doc));
  if (!ctx) return nullptr;
  // Relative expressions start from the context node; a leading "//" still searches the whole
  // document.
  ctx->node = context;
  ctx->error = IgnoreXPathError;
  const std::string expr = ToUtf8Text(xpath);
  XPathObject result(xmlXPathEvalExpression(Xml(expr), ctx.get()));
  // A failed evaluation, a non-node-set result such as a number, or an empty set all give nullptr.
  if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
      result->nodesetval->nodeNr == 0) {
    return nullptr;
  }
  // The node belongs to the document, not to the XPath object, so it stays valid after result
  // frees its node set.
  return result->nodesetval->nodeTab[0];
}

}  // namespace

XmlNodeType XmlNode::Type() const {
  if (node_ == nullptr) return XmlNodeType::kNone;
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      return XmlNodeType::kElement;
    case XML_ATTRIBUTE_NODE:
      return XmlNodeType::kAttribute;
    case XML_TEXT_NODE:
      return XmlNodeType::kText;
    default:
      return XmlNodeType::kOther;
  }
}

std::string XmlNode::Name() const {
  return node_ == nullptr ? std::string() : FromUtf8(node_->name);
}

std::string XmlNode::Text() const { return Text(SystemCodePage()); }

std::string XmlNode::Text(int code_page) const {
  if (node_ == nullptr) return {};
  // xmlNodeGetContent returns a fresh copy, which XmlText frees; for an attribute it is the
  // attribute's value.
  const XmlText content(xmlNodeGetContent(node_));
  if (content == nullptr) return {};
  return Utf8ToCodePage(reinterpret_cast<const char*>(content.get()), code_page);
}

int XmlNode::AttributeCount() const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return 0;
  int count = 0;
  for (xmlAttr* a = node_->properties; a != nullptr; a = a->next) ++count;
  return count;
}

XmlNode XmlNode::Attribute(int index) const {
  // An index past the end runs a to null in the loop below and yields no node; for example, index
  // 3 on an element with three attributes.
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || index < 0) return {};
  xmlAttr* a = node_->properties;
  for (int i = 0; a != nullptr && i < index; ++i) a = a->next;
  // libxml's attribute struct begins with the same fields as a node, so the handle can read its
  // type and name.
  return XmlNode(reinterpret_cast<xmlNode*>(a));
}

XmlNode XmlNode::Attribute(std::string_view name) const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return {};
  // The name is converted to UTF-8 and compared byte for byte, so case matters.
  const std::string utf8 = ToUtf8Text(name);
  for (xmlAttr* a = node_->properties; a != nullptr; a = a->next) {
    if (xmlStrEqual(a->name, Xml(utf8))) return XmlNode(reinterpret_cast<xmlNode*>(a));
  }
  return {};
}

XmlNode XmlNode::SelectSingleNode(std::string_view xpath) const {
  if (node_ == nullptr) return {};
  return XmlNode(SelectFirst(node_->doc, node_, xpath));
}

// The source is left with a null tree, so its destructor frees nothing.
XmlDocument::XmlDocument(XmlDocument&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)),
      error_code_(other.error_code_),
      error_reason_(std::move(other.error_reason_)) {}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept {
  if (this != &other) {
    // Frees the tree it already holds before taking over the other's.
    if (doc_ != nullptr) xmlFreeDoc(doc_);
    doc_ = std::exchange(other.doc_, nullptr);
    error_code_ = other.error_code_;
    error_reason_ = std::move(other.error_reason_);
  }
  return *this;
}

XmlDocument::~XmlDocument() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

XmlDocument XmlDocument::LoadFile(const std::string& os_path) {
  InitLibrary();
  // Only the error messages use this converted form; the file itself is opened with os_path.
  const std::string shown = Utf8ToCodePage(os_path, SystemCodePage());
  // Checked here so that a missing file reads as such, not as a parser message.
  if (std::FILE* f = std::fopen(os_path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    // errno still holds fopen's failure when strerror reads it.
    return Failure(XML_IO_LOAD_ERROR, "cannot open " + shown + ": " + std::strerror(errno));
  }
  ParserCtxt ctxt(xmlNewParserCtxt());
  if (!ctxt) return Failure(XML_ERR_NO_MEMORY, "cannot parse " + shown + ": out of memory");
  XmlDocument out;
  // A null encoding lets the file's declaration decide; NOERROR and NOWARNING stop libxml from
  // printing, and NONET forbids network fetches.
  out.doc_ = xmlCtxtReadFile(ctxt.get(), os_path.c_str(), nullptr,
                             XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
  if (out.doc_ != nullptr) return out;
  const xmlError* error = xmlCtxtGetLastError(ctxt.get());
  std::string reason = "cannot parse " + shown;
  // The line is added only when libxml knew one.
  if (error != nullptr && error->line > 0) reason += ": line " + std::to_string(error->line);
  if (error != nullptr && error->message != nullptr) {
    reason += ": ";
    // Trailing blanks, such as the newline libxml messages end with, are removed.
    reason += TrimBlanksRight(error->message);
  }
  // Falls back to XML_ERR_DOCUMENT_EMPTY when there is no error or its code is 0, so a failed
  // parse never reports code 0.
  return Failure(error != nullptr && error->code != 0 ? error->code : XML_ERR_DOCUMENT_EMPTY,
                 std::move(reason));
}

XmlNode XmlDocument::DocumentElement() const {
  return doc_ == nullptr ? XmlNode() : XmlNode(xmlDocGetRootElement(doc_));
}

XmlNode XmlDocument::SelectSingleNode(std::string_view xpath) const {
  // The document itself serves as the context node; a null doc_ makes SelectFirst return nullptr.
  return XmlNode(SelectFirst(doc_, reinterpret_cast<xmlNode*>(doc_), xpath));
}

XmlDocument XmlDocument::Failure(int code, std::string reason) {
  XmlDocument out;
  out.error_code_ = code;
  out.error_reason_ = std::move(reason);
  return out;
}

bool IsXmlName(std::string_view text) {
  // Rejects "" before conversion and validation.
  if (text.empty()) return false;
  const std::string utf8 = ToUtf8Text(text);
  // xmlValidateNameValue returns non-zero for a valid name.
  return xmlValidateNameValue(Xml(utf8)) != 0;
}

XmlDocument LoadXMLFile(std::string_view file_name) {
  try {
    // ToOsPath can raise, for example on a drive letter it cannot map; the handler below reports
    // that as a failure using the path text as given.
    return XmlDocument::LoadFile(ToOsPath(file_name).string());
  } catch (const std::exception& e) {
    return XmlDocument::Failure(XML_IO_LOAD_ERROR,
                                "cannot open " + std::string(file_name) + ": " + e.what());
  }
}

}  // namespace tessary

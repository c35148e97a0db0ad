#pragma once

#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace tessary {

enum class XmlNodeType { kNone, kElement, kAttribute, kText, kOther };

// A node of an XmlDocument: an element, an attribute or another kind of node, or no node at
// all (IsNull). A handle only: it stays valid while its document lives. Names and texts are
// returned in the system code page; names and expressions passed in are in it too.
class XmlNode {
 public:
  XmlNode() = default;

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  XmlNodeType Type() const;
  // The tag of an element, the name of an attribute; "" for no node.
  std::string Name() const;
  // The value of an attribute, the text content of other nodes; "" for no node.
  std::string Text() const;
  // The same in the given code page.
  std::string Text(int code_page) const;

  // Attributes of an element in document order; 0 and no node for any other kind of node.
  int AttributeCount() const;
  XmlNode Attribute(int index) const;
  XmlNode Attribute(std::string_view name) const;

  // The first node, in document order, that the XPath expression selects with this node as
  // context ("//%s" for an element anywhere, "//%s/@%s" for one of its attributes). No node
  // when nothing matches or the expression is not valid XPath; never raises.
  XmlNode SelectSingleNode(std::string_view xpath) const;

 private:
  friend class XmlDocument;
  explicit XmlNode(_xmlNode* node) : node_(node) {}
  _xmlNode* node_ = nullptr;
};

// A parsed XML document that owns its libxml2 tree. Files are read in the encoding their
// declaration names; "GB2312" and "GBK" are read as code page 936 and "Big5" as code page
// 950, the supersets those names stand for in practice.
class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  XmlDocument(XmlDocument&& other) noexcept;
  XmlDocument& operator=(XmlDocument&& other) noexcept;
  ~XmlDocument();

  // Parses a file of this machine. Never raises: a file that cannot be read or parsed gives a
  // document without root whose ParseErrorCode() is not 0 and whose ParseErrorReason() says
  // what is wrong and where.
  static XmlDocument LoadFile(const std::string& os_path);

  // 0 when the document parsed.
  int ParseErrorCode() const { return error_code_; }
  const std::string& ParseErrorReason() const { return error_reason_; }
  // The root element; no node when the document did not parse.
  XmlNode DocumentElement() const;
  // As XmlNode::SelectSingleNode, with the document as context.
  XmlNode SelectSingleNode(std::string_view xpath) const;

  _xmlDoc* get() const { return doc_; }

 private:
  friend XmlDocument LoadXMLFile(std::string_view file_name);
  static XmlDocument Failure(int code, std::string reason);

  _xmlDoc* doc_ = nullptr;
  int error_code_ = 0;
  std::string error_reason_;
};

// True when text (in the system code page) is a valid XML name, i.e. can be an element's tag
// or an attribute's name.
bool IsXmlName(std::string_view text);

// Loads a file given as a stored path text (see platform/paths.h). Does not check the result:
// callers that care read ParseErrorCode(). Never raises.
XmlDocument LoadXMLFile(std::string_view file_name);

}  // namespace tessary

#pragma once

#include <string>
#include <string_view>

#include "components/persistent.h"
#include "language/xml_document.h"
#include "platform/variant.h"

namespace tessary {

// Language packages: XML files "<package>.Lng" in the folder MultiLanguage\<code>\ of the
// installation, one folder per interface language. An element whose tag is a message key
// holds the text in its attribute "Msg"; an element whose tag is a component name holds new
// property texts in attributes named by property path. The first element of a tag anywhere in
// the document is used. Packages are optional: whatever is missing leaves the built-in text.

// Which configuration gives the installation folder and the interface code page:
// dtClient the client file (ClientPath), dtServer the server file (ServerPath).
enum class TDesignType { dtClient, dtServer };
// The type of a published TDesignType property: dtClient, dtServer.
const PropType& DesignTypeType();

// "936" -> "CHS", "950" -> "CHT", "437" -> "ENG"; "" for any other code page.
std::string CodePageToLangCode(std::string_view code_page);

// The language folder of the design type: installation folder + "MultiLanguage\" + code +
// "\". Reads the configuration anew on every call. "" when the interface code page has no
// language code or the folder does not exist. Raises only what reading the configuration
// raises (a malformed registry file).
std::string GetLangDir(TDesignType design_type);

// out := the "Msg" attribute of the first element key in the package of section (the
// language folder + section + ".Lng", or section + ".Lng" in the current directory when there
// is no language folder), or default_text when the folder, file, element or attribute is
// missing or the file does not parse. An empty attribute gives "". Never raises.
void GetLangMsg(TDesignType design_type, std::string_view section, std::string_view key,
                std::string& out, std::string_view default_text);
// The same with the text in the given code page instead of the system's (a window's texts are
// GB, code page 936, whatever the system).
void GetLangMsg(TDesignType design_type, std::string_view section, std::string_view key,
                std::string& out, std::string_view default_text, int code_page);

// The part of GetLangMsg after the file is known: file_name is a stored path text. The file
// is read anew on every call. Never raises.
void ReadLangMsg(std::string_view file_name, std::string_view key, std::string_view default_text,
                 std::string& out);
void ReadLangMsg(std::string_view file_name, std::string_view key, std::string_view default_text,
                 std::string& out, int code_page);

// The text of an attribute node; "" for every other kind of node and for no node.
std::string GetNodeText(const XmlNode& node);
// The same in the given code page.
std::string GetNodeText(const XmlNode& node, int code_page);

// out := field number field (from 1) of text split at separator; a text without the
// separator is its own first field; "" when the text has fewer fields.
void ExtractField(std::string_view text, std::string_view separator, int field, std::string& out);

// Assigns value to the property that path names on obj. "Font.Name" walks the object-typed
// property Font first; a missing object on the way fails. A last segment that obj does not
// publish changes nothing and succeeds. Integer properties take their identifiers ("clRed"),
// enumerations and sets their identifier texts trimmed of blanks (a plain integer stays a
// number); anything else converts as SetPropValue does. Returns false, with the property
// unchanged, when anything fails. Never raises.
bool SetPropPath(TPersistent* obj, std::string_view path, const Variant& value);

// The object held by the object-typed published property name of obj; nullptr when obj is
// missing, the property is missing or not object-typed, or it holds nothing.
TPersistent* GetClassProp(TPersistent* obj, std::string_view name);

}  // namespace tessary

/*
 * Tests the component model: class names and inheritance, ownership with name clashes, and reading
 * and writing published properties by name through SetPropValue, GetPropValue and GetObjectProp.
 * Two test classes cover one property of each kind, and the derived one redeclares Caption to show
 * that the nearer declaration wins. Table cases convert text and numbers through enumeration, set,
 * color, cursor and boolean types, and check that a rejected write changes nothing. The last test
 * covers how TStrings joins and splits lines.
 */
#include "components/component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The enum order matches the ident values 0..2, so writing "taRightJustify" stores
// Alignment::kRight.
enum class Alignment { kLeft, kRight, kCenter };
constexpr Ident kAlignmentIdents[] = {{"taLeftJustify", 0}, {"taRightJustify", 1}, {"taCenter", 2}};
constexpr PropType kAlignmentType{"TAlignment", TypeKind::kEnumeration, kAlignmentIdents};
constexpr Ident kAnchorIdents[] = {{"akLeft", 0}, {"akTop", 1}, {"akRight", 2}, {"akBottom", 3}};
// For a set, each ident value is a bit position: anchors 0b0011 reads back as [akLeft,akTop] and 5
// (0b0101) as [akLeft,akRight], while 16 sets bit 4, which has no ident, and is rejected.
constexpr PropType kAnchorsType{"TAnchors", TypeKind::kSet, kAnchorIdents};

// A control with one property of every kind.
class TTestControl : public TComponent {
 public:
  // ItemCount gets a getter lambda and a nullptr setter, which makes it read-only; Popup's getter
  // returns the held pointer, which may be null.
  static const ClassInfo& StaticClass() {
    static const ClassInfo info{
        "TTestControl",
        &TComponent::StaticClass(),
        {TextProp("Caption", &TTestControl::caption),
         OrdinalProp("Color", ColorType(), &TTestControl::color),
         OrdinalProp("Cursor", CursorType(), &TTestControl::cursor),
         OrdinalProp("Alignment", kAlignmentType, &TTestControl::alignment),
         OrdinalProp("Visible", BooleanType(), &TTestControl::visible),
         OrdinalProp("Anchors", kAnchorsType, &TTestControl::anchors),
         OrdinalProp<TTestControl>(
             "ItemCount", IntegerType(), [](const TTestControl& c) { return c.items.Count(); },
             nullptr),
         ObjectProp("Font", "TFont", &TTestControl::font),
         ObjectProp("Items", "TStrings", &TTestControl::items),
         ObjectProp<TTestControl>("Popup", "TComponent", [](TTestControl& c) { return c.popup; })}};
    return info;
  }
  const ClassInfo& Class() const override { return StaticClass(); }

  std::string caption;
  int32_t color = kClBtnFace;
  int32_t cursor = 0;
  Alignment alignment = Alignment::kLeft;
  bool visible = true;
  // Bits 0 and 1, which are akLeft and akTop.
  uint32_t anchors = 0b0011;
  TFont font;
  TStrings items;
  TComponent* popup = nullptr;
};

// Redeclares Caption on a different field; property lookup finds this declaration before the
// inherited one.
class TTestButton : public TTestControl {
 public:
  static const ClassInfo& StaticClass() {
    static const ClassInfo info{"TTestButton",
                                &TTestControl::StaticClass(),
                                {TextProp("Caption", &TTestButton::button_caption)}};
    return info;
  }
  const ClassInfo& Class() const override { return StaticClass(); }
  std::string button_caption;
};

// InheritsFrom matches names without case ("tcomponent") and reaches TPersistent at the top; TFont
// is persistent but not a component.
TEST(ComponentTest, ClassNamesAndInheritance) {
  TTestButton button;
  EXPECT_EQ(button.ClassName(), "TTestButton");
  EXPECT_TRUE(button.InheritsFrom("TTestControl"));
  EXPECT_TRUE(button.InheritsFrom("tcomponent"));
  EXPECT_TRUE(button.InheritsFrom("TPersistent"));
  EXPECT_FALSE(button.InheritsFrom("TForm"));
  EXPECT_FALSE(TFont().InheritsFrom("TComponent"));
}

TEST(ComponentTest, OwnsComponentsInCreationOrderAndFindsThemWithoutCase) {
  TComponent form;
  form.SetName("frmMain");
  auto& a = form.Create<TTestControl>("Label1");
  auto& b = form.Create<TTestButton>("Button1");
  form.Create<TTestControl>("");
  form.Create<TTestControl>("");  // unnamed components never clash
  ASSERT_EQ(form.ComponentCount(), 4);
  EXPECT_EQ(&form.Components(0), &a);
  EXPECT_EQ(&form.Components(1), &b);
  EXPECT_EQ(a.Owner(), &form);
  EXPECT_EQ(form.FindComponent("LABEL1"), &a);
  EXPECT_EQ(form.FindComponent("Nope"), nullptr);
  EXPECT_EQ(form.FindComponent(""), nullptr);

  // The clash is found without case; the count checked below stays 4, so the rejected component
  // was not added.
  EXPECT_THAT([&] { form.Create<TTestControl>("label1"); },
              ThrowsMessage<Exception>(HasSubstr("A component named label1 already exists")));
  // Renaming to a sibling's name raises, and the message names the owner.
  EXPECT_THAT([&] { b.SetName("Label1"); },
              ThrowsMessage<Exception>(HasSubstr("already exists in frmMain")));
  b.SetName("button1");  // its own name in another case is fine
  EXPECT_EQ(form.ComponentCount(), 4);
  EXPECT_THAT([&] { form.Components(4); }, ThrowsMessage<Exception>(HasSubstr("out of bounds")));

  // RemoveComponent hands ownership back and clears Owner; a second call finds the component no
  // longer owned and returns nullptr. taken destroys it at the end of the test.
  std::unique_ptr<TComponent> taken = form.RemoveComponent(a);
  ASSERT_EQ(taken.get(), &a);
  EXPECT_EQ(a.Owner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 3);
  EXPECT_EQ(form.RemoveComponent(a), nullptr);
}

TEST(ComponentTest, ReadsAndWritesPropertiesByName) {
  TTestControl c;
  // Property names match without case.
  SetPropValue(c, "caption", Variant("Hello"));
  EXPECT_EQ(c.caption, "Hello");
  EXPECT_EQ(GetPropValue(c, "Caption").ToText(), "Hello");
  SetPropValue(c, "Caption", Variant(12));  // numbers become text
  EXPECT_EQ(c.caption, "12");

  // Name and Tag come from TComponent's own record; the text "42" is parsed into the integer Tag.
  SetPropValue(c, "Name", Variant("Edit1"));
  EXPECT_EQ(c.Name(), "Edit1");
  SetPropValue(c, "Tag", Variant("42"));
  EXPECT_EQ(c.Tag, 42);

  // Enumerations and sets read back as identifiers, booleans as True/False, colors as numbers.
  EXPECT_EQ(GetPropValue(c, "Alignment").ToText(), "taLeftJustify");
  EXPECT_EQ(GetPropValue(c, "Visible").ToText(), "True");
  EXPECT_EQ(GetPropValue(c, "Anchors").ToText(), "[akLeft,akTop]");
  EXPECT_EQ(GetPropValue(c, "Color").ToInt(), kClBtnFace);
  EXPECT_EQ(GetPropValue(c, "ItemCount").ToInt(), 0);
  EXPECT_EQ(FindPropInfo(c, "FONT")->type.name, "TFont");
  EXPECT_EQ(FindPropInfo(c, "Nope"), nullptr);
}

// Each case writes to a fresh control, so earlier writes cannot carry over. Identifiers match
// without case, and a number or numeric text is taken as an ordinal, e.g. "1" for Alignment reads
// back as taRightJustify.
TEST(ComponentTest, ConvertsValuesByPropertyType) {
  struct Case {
    const char* prop;
    Variant value;
    const char* want;  // GetPropValue as text afterwards
  };
  const Case cases[] = {
      {"Color", Variant("clRed"), "255"},
      {"Color", Variant("CLBLUE"), "16711680"},
      {"Color", Variant("clWindow"), "-2147483643"},
      {"Color", Variant("128"), "128"},
      {"Color", Variant(65280), "65280"},
      {"Cursor", Variant("crHourGlass"), "-11"},
      {"Alignment", Variant("taCenter"), "taCenter"},
      {"Alignment", Variant("tarightjustify"), "taRightJustify"},
      {"Alignment", Variant(2), "taCenter"},
      {"Alignment", Variant("1"), "taRightJustify"},
      {"Visible", Variant(false), "False"},
      {"Visible", Variant("True"), "True"},
      {"Anchors", Variant("[akRight, akBottom]"), "[akRight,akBottom]"},
      {"Anchors", Variant("akLeft"), "[akLeft]"},
      {"Anchors", Variant("[]"), "[]"},
      {"Anchors", Variant(5), "[akLeft,akRight]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prop) + " := " + c.value.ToText());
    TTestControl control;
    SetPropValue(control, c.prop, c.value);
    EXPECT_EQ(GetPropValue(control, c.prop).ToText(), c.want);
  }
}

// After each failed write the test checks that the other fields still hold their defaults and that
// Color is unchanged.
TEST(ComponentTest, RejectsValuesTheTypeCannotTakeAndKeepsTheOldValue) {
  struct Case {
    const char* prop;
    Variant value;
    const char* message;
  };
  const Case cases[] = {
      {"Color", Variant("clPlaid"), "'clPlaid' is not a valid value of TColor for property Color"},
      {"Alignment", Variant("taNowhere"), "not a valid value of TAlignment"},
      {"Alignment", Variant(7), "'7' is not a valid value"},
      {"Anchors", Variant("[akLeft,akMiddle]"), "not a valid value of TAnchors"},
      {"Anchors", Variant(16), "not a valid value of TAnchors"},
      {"Visible", Variant("maybe"), "not a valid value of Boolean"},
      {"Caption", Variant::ArrayOf({Variant(1)}), "is not a valid value of string"},
      {"Font", Variant("Tahoma"), "property Font of TTestControl holds an object"},
      {"Items", Variant("a"), "holds an object and cannot take a value"},
      {"ItemCount", Variant(3), "property ItemCount of TTestControl is read-only"},
      {"Bogus", Variant(1), "TTestControl has no property Bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    TTestControl control;
    const Variant before = GetPropValue(control, "Color");
    EXPECT_THAT([&] { SetPropValue(control, c.prop, c.value); },
                ThrowsMessage<Exception>(HasSubstr(c.message)));
    EXPECT_EQ(control.alignment, Alignment::kLeft);
    EXPECT_EQ(control.anchors, 0b0011u);
    EXPECT_TRUE(control.visible);
    EXPECT_EQ(GetPropValue(control, "Color").ToInt(), before.ToInt());
  }
  // Reading an object property as a value raises; GetObjectProp is the way to reach it.
  TTestControl control;
  EXPECT_THAT([&] { GetPropValue(control, "Font"); },
              ThrowsMessage<Exception>(HasSubstr("holds an object, not a value")));
}

// GetObjectProp returns the held object, which can then be written by name in turn. A null
// pointer, a non-object property and an unknown name all give nullptr rather than an exception.
TEST(ComponentTest, ObjectPropertiesLeadToTheHeldObject) {
  TTestControl c;
  TPersistent* font = GetObjectProp(c, "font");
  ASSERT_EQ(font, &c.font);
  EXPECT_EQ(font->ClassName(), "TFont");
  SetPropValue(*font, "Name", Variant("Tahoma"));
  SetPropValue(*font, "Charset", Variant("GB2312_CHARSET"));
  SetPropValue(*font, "Style", Variant("[fsBold,fsItalic]"));
  EXPECT_EQ(c.font.Name, "Tahoma");
  EXPECT_EQ(c.font.Charset, kGb2312Charset);
  EXPECT_EQ(GetPropValue(*font, "Style").ToText(), "[fsBold,fsItalic]");

  EXPECT_EQ(GetObjectProp(c, "Items"), &c.items);
  EXPECT_EQ(GetObjectProp(c, "Popup"), nullptr);  // holds nothing
  EXPECT_EQ(GetObjectProp(c, "Caption"), nullptr);
  EXPECT_EQ(GetObjectProp(c, "Bogus"), nullptr);
  TComponent menu;
  c.popup = &menu;
  EXPECT_EQ(GetObjectProp(c, "Popup"), &menu);
}

// The button's own Caption takes the write and the base field stays empty, while Color is still
// found in the inherited record.
TEST(ComponentTest, DerivedDeclarationHidesTheInheritedOne) {
  TTestButton b;
  SetPropValue(b, "Caption", Variant("OK"));
  EXPECT_EQ(b.button_caption, "OK");
  EXPECT_EQ(b.caption, "");
  SetPropValue(b, "Color", Variant("clRed"));  // inherited
  EXPECT_EQ(b.color, kClRed);
}

// SetTextProperty and GetTextProperty take a pointer and never raise: a non-text or unknown
// property, an empty name or a null object give "" and change nothing.
TEST(ComponentTest, TextPropertiesByName) {
  TComponent c;
  SetTextProperty(&c, "name", "Label1");
  EXPECT_EQ(c.Name(), "Label1");
  EXPECT_EQ(GetTextProperty(&c, "Name"), "Label1");
  TFont font;
  SetTextProperty(&font, "Name", "Tahoma");
  EXPECT_EQ(GetTextProperty(&font, "NAME"), "Tahoma");

  // Not a text property, no such property, no name, no component: nothing happens.
  SetTextProperty(&font, "Height", "12");
  EXPECT_EQ(font.Height, -11);
  EXPECT_EQ(GetTextProperty(&font, "Height"), "");
  EXPECT_EQ(GetTextProperty(&font, "Caption"), "");
  SetTextProperty(&font, "Caption", "x");
  EXPECT_EQ(GetTextProperty(&font, ""), "");
  EXPECT_EQ(GetTextProperty(nullptr, "Name"), "");
  SetTextProperty(nullptr, "Name", "x");
}

// Text puts CR LF after every line, the last included. In SetText, "x\r\r\ny" gives x, then an
// empty line (the lone CR ends x and the CR LF ends the empty line), then y; "\r\n" gives one
// empty line and "" gives none.
TEST(StringsTest, TextJoinsAndSplitsLines) {
  TStrings s{"a", "", "b"};
  EXPECT_EQ(s.Text(), "a\r\n\r\nb\r\n");
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"x\r\ny\r\n", {"x", "y"}},
      {"x\ny", {"x", "y"}},
      {"x\r\r\ny", {"x", "", "y"}},
      {"\r\n", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    s.SetText(c.text);
    EXPECT_EQ(std::vector<std::string>(s.Lines().begin(), s.Lines().end()), c.lines);
  }
  s.SetText("a\r\nb");
  s.Put(1, "B");
  EXPECT_THAT(s.Lines(), ElementsAre("a", "B"));
  // Strings and Put check the index with the same message, which carries the bad index.
  EXPECT_THAT([&] { s.Strings(2); },
              ThrowsMessage<Exception>(HasSubstr("List index out of bounds (2)")));
  EXPECT_THAT([&] { s.Put(-1, "x"); }, ThrowsMessage<Exception>(HasSubstr("(-1)")));
}

}  // namespace
}  // namespace tessary

// Markup declarations: content models and their occurrence rules,
// attribute types, enumerations and defaults (with the first declaration
// winning), entity values and external identifiers, unparsed entities and
// notations, each with its errors, as seen by the declaration events and
// in the resulting tree.
#include <gtest/gtest.h>

#include <string>

#include "parser/dtd_helpers.h"
#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

using qxtest::DtdParse;
using qxtest::S;
using qxtest::X;

// Wraps declarations in an internal subset for a DOCTYPE naming a, followed by root as the body;
// e.g. in_subset("<!ELEMENT a ANY>") yields "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", so every case
// below shares one well-formed frame.
std::string in_subset(const std::string& decls, const char* root = "<a/>") {
  return "<!DOCTYPE a [" + decls + "]>" + root;
}

// A content-model case pairs one declaration with the single event line its parse must produce.
struct ModelCase {
  const char* decl;
  const char* event;  // expected "ELEMENT ..." event line
};

// The number after the element name in each expected event is 1 for EMPTY, 2 for ANY, 3 for mixed
// and 4 for element content. Groups become binary nodes nested to the right, so (b,c,d) yields
// SEQ(b,SEQ(c,d)), and a one-name group such as (b) yields the bare name b.
TEST(ElementDecl, ContentModels) {
  const ModelCase cases[] = {
      {"<!ELEMENT a EMPTY>", "ELEMENT a 1 (null)"},
      {"<!ELEMENT a ANY>", "ELEMENT a 2 (null)"},
      {"<!ELEMENT a (#PCDATA)>", "ELEMENT a 3 #PCDATA"},
      {"<!ELEMENT a ( #PCDATA )*>", "ELEMENT a 3 #PCDATA*"},
      {"<!ELEMENT a (#PCDATA|b|p:c)*>", "ELEMENT a 3 OR(#PCDATA,OR(b,p:c))*"},
      {"<!ELEMENT a (b)>", "ELEMENT a 4 b"},
      {"<!ELEMENT a (b?)+>", "ELEMENT a 4 b*"},
      {"<!ELEMENT a (b|c)*>", "ELEMENT a 4 OR(b,c)*"},
      {"<!ELEMENT a (b,(c|d)+,e?)>", "ELEMENT a 4 SEQ(b,SEQ(OR(c,d)+,e?))"},
      {"<!ELEMENT a ( b , c , d )?>", "ELEMENT a 4 SEQ(b,SEQ(c,d))?"},
      // A repeated choice makes optional or repeated operands plain.
      {"<!ELEMENT a (b|c*)+>", "ELEMENT a 4 OR(b,c)*"},
      {"<!ELEMENT a (b?|c+|d*)*>", "ELEMENT a 4 OR(b,OR(c+,d))*"},
      {"<!ELEMENT a ((b|c)*,d)+>", "ELEMENT a 4 SEQ(OR(b,c)*,d)+"},
  };
  // Each declaration is parsed alone, so the events string must hold exactly its one line plus a
  // newline, and no error may be reported.
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.decl);
    DtdParse p(in_subset(c.decl));
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_TRUE(p.errors.empty()) << p.codes();
    EXPECT_EQ(p.decls, std::string(c.event) + "\n");
  }
}

// A malformed declaration, the error code that must appear among the reports, and optionally the
// exact text of the matching report.
struct DeclErrCase {
  const char* decl;
  int code;
  const char* message;  // null: not checked
};

// Every case must leave the parse without a document and with no declaration event, so the
// declaration is rejected before any event for it is recorded.
TEST(ElementDecl, Errors) {
  const DeclErrCase cases[] = {
      {"<!ELEMENT a (b,c|d)>", XML_ERR_SEPARATOR_REQUIRED,
       "xmlParseElementChildrenContentDecl : ',' expected\n"},
      {"<!ELEMENT a (b|c,d)>", XML_ERR_SEPARATOR_REQUIRED,
       "xmlParseElementChildrenContentDecl : '|' expected\n"},
      {"<!ELEMENT a (b c)>", XML_ERR_ELEMCONTENT_NOT_FINISHED, nullptr},
      {"<!ELEMENT a ()>", XML_ERR_ELEMCONTENT_NOT_STARTED, nullptr},
      {"<!ELEMENT a (#PCDATA|b)>", XML_ERR_MIXED_NOT_FINISHED, nullptr},
      {"<!ELEMENT a (#PCDATA b)*>", XML_ERR_MIXED_NOT_FINISHED, nullptr},
      {"<!ELEMENT a (#PCDATA|)*>", XML_ERR_NAME_REQUIRED,
       "xmlParseElementMixedContentDecl : Name expected\n"},
      {"<!ELEMENT a (b|#PCDATA)*>", XML_ERR_ELEMCONTENT_NOT_STARTED, nullptr},
      {"<!ELEMENT a FULL>", XML_ERR_ELEMCONTENT_NOT_STARTED,
       "xmlParseElementDecl: 'EMPTY', 'ANY' or '(' expected\n"},
      {"<!ELEMENT a ANY", XML_ERR_GT_REQUIRED, nullptr},
      {"<!ELEMENTa ANY>", XML_ERR_SPACE_REQUIRED, "Space required after 'ELEMENT'\n"},
      {"<!ELEMENT >", XML_ERR_NAME_REQUIRED, "xmlParseElementDecl: no name for Element\n"},
      {"<!ELEMENT a(b)>", XML_ERR_SPACE_REQUIRED, "Space required after the element name\n"},
  };
  for (const DeclErrCase& c : cases) {
    SCOPED_TRACE(c.decl);
    DtdParse p(in_subset(c.decl));
    EXPECT_EQ(p.doc, nullptr);
    // first returns the earliest report with the code, or null if the code never appeared; codes()
    // is streamed so a failure shows what was reported instead.
    const qxtest::DtdError* e = p.first(c.code);
    ASSERT_NE(e, nullptr) << p.codes();
    // A null message in the table skips the text check, for cases where only the code is pinned
    // down.
    if (c.message != nullptr) {
      EXPECT_EQ(e->message, c.message);
    }
    EXPECT_EQ(p.decls, "");
  }
}

TEST(ElementDecl, NestingLimit) {
  // 257 opening parentheses, the name b, then 257 closing ones give a balanced model nested one
  // level past what the default limit accepts, as the expected message reports depth 257.
  std::string deep(257, '(');
  deep += "b";
  deep += std::string(257, ')');
  {
    DtdParse p(in_subset("<!ELEMENT a " + deep + ">"));
    const qxtest::DtdError* e = p.first(XML_ERR_RESOURCE_LIMIT);
    ASSERT_NE(e, nullptr) << p.codes();
    EXPECT_EQ(e->message,
              "xmlParseElementChildrenContentDecl : depth 257 too deep, use XML_PARSE_HUGE\n");
  }
  {
    // XML_PARSE_HUGE lifts the depth limit; the nested single-name groups fold into one name, so
    // the event equals the one for (b).
    DtdParse p(in_subset("<!ELEMENT a " + deep + ">"), XML_PARSE_HUGE);
    EXPECT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.decls, "ELEMENT a 4 b\n");
  }
}

// Each event gives element, attribute, type number, default kind and default value, plus bracketed
// tokens for enumerations. Per the data, types run 1 CDATA to 10 NOTATION, and default kinds are 1
// plain value, 2 #REQUIRED, 3 #IMPLIED, 4 #FIXED. The NMTOKENS default '  p  q ' is reported as "p
// q", while the CDATA #FIXED ' v ' keeps its spaces.
TEST(AttlistDecl, TypesAndDefaults) {
  DtdParse p(
      in_subset("<!ATTLIST a c CDATA #IMPLIED i ID #REQUIRED r IDREF #IMPLIED rs IDREFS #IMPLIED"
                " e ENTITY #IMPLIED es ENTITIES #IMPLIED t NMTOKEN 'x' ts NMTOKENS '  p  q ' "
                " en ( x | y ) 'y' n NOTATION (n1|n2) #IMPLIED f CDATA #FIXED ' v '>"
                "<!NOTATION n1 SYSTEM 'n1'><!NOTATION n2 PUBLIC 'pub'>"));
  ASSERT_NE(p.doc, nullptr) << p.codes();
  EXPECT_TRUE(p.errors.empty()) << p.codes();
  // Notation events give name, public id and system id, with (null) for whichever is absent.
  EXPECT_EQ(p.decls,
            "ATTLIST a c 1 3 \"(null)\"\n"
            "ATTLIST a i 2 2 \"(null)\"\n"
            "ATTLIST a r 3 3 \"(null)\"\n"
            "ATTLIST a rs 4 3 \"(null)\"\n"
            "ATTLIST a e 5 3 \"(null)\"\n"
            "ATTLIST a es 6 3 \"(null)\"\n"
            "ATTLIST a t 7 1 \"x\"\n"
            "ATTLIST a ts 8 1 \"p q\"\n"
            "ATTLIST a en 9 1 \"y\" [x|y]\n"
            "ATTLIST a n 10 3 \"(null)\" [n1|n2]\n"
            "ATTLIST a f 1 4 \" v \"\n"
            "NOTATION n1 (null) n1\n"
            "NOTATION n2 pub (null)\n");
}

// Same shape as the element errors, except a code may be reported more than once for one
// declaration and the document must still be null.
TEST(AttlistDecl, Errors) {
  const DeclErrCase cases[] = {
      {"<!ATTLIST>", XML_ERR_SPACE_REQUIRED, "Space required after '<!ATTLIST'\n"},
      {"<!ATTLIST >", XML_ERR_NAME_REQUIRED, "ATTLIST: no name for Element\n"},
      {"<!ATTLIST a 'x'>", XML_ERR_NAME_REQUIRED, "ATTLIST: no name for Attribute\n"},
      {"<!ATTLIST a x>", XML_ERR_SPACE_REQUIRED, "Space required after the attribute name\n"},
      {"<!ATTLIST a x BOGUS #IMPLIED>", XML_ERR_ATTLIST_NOT_STARTED, nullptr},
      {"<!ATTLIST a x CDATA>", XML_ERR_SPACE_REQUIRED, "Space required after the attribute type\n"},
      {"<!ATTLIST a x (p|q #IMPLIED>", XML_ERR_ATTLIST_NOT_FINISHED, nullptr},
      {"<!ATTLIST a x (p|) #IMPLIED>", XML_ERR_NMTOKEN_REQUIRED, nullptr},
      {"<!ATTLIST a x NOTATION(n) #IMPLIED>", XML_ERR_SPACE_REQUIRED,
       "Space required after 'NOTATION'\n"},
      {"<!ATTLIST a x NOTATION n #IMPLIED>", XML_ERR_NOTATION_NOT_STARTED, nullptr},
      {"<!ATTLIST a x NOTATION (n|) #IMPLIED>", XML_ERR_NAME_REQUIRED,
       "Name expected in NOTATION declaration\n"},
      {"<!ATTLIST a x NOTATION (n #IMPLIED>", XML_ERR_NOTATION_NOT_FINISHED, nullptr},
      {"<!ATTLIST a x CDATA #FIXED'v'>", XML_ERR_SPACE_REQUIRED, "Space required after '#FIXED'\n"},
      {"<!ATTLIST a x CDATA 'v\"y CDATA #IMPLIED>", XML_ERR_ATTRIBUTE_NOT_FINISHED,
       "Attribute default value declaration error\n"},
      {"<!ATTLIST a x CDATA 'v'y CDATA #IMPLIED>", XML_ERR_SPACE_REQUIRED,
       "Space required after the attribute default value\n"},
  };
  for (const DeclErrCase& c : cases) {
    SCOPED_TRACE(c.decl);
    DtdParse p(in_subset(c.decl));
    EXPECT_EQ(p.doc, nullptr);
    // The last matching report carries the declaration parser's message.
    const qxtest::DtdError* e = nullptr;
    // Every match overwrites e, so after the loop it points at the final report with the code, or
    // stays null if there was none.
    for (const qxtest::DtdError& err : p.errors)
      if (err.code == c.code) e = &err;
    ASSERT_NE(e, nullptr) << p.codes();
    if (c.message != nullptr) {
      EXPECT_EQ(e->message, c.message);
    }
  }
}

// With XML_PARSE_VALIDATE, the repeated p in the enumeration and the repeated n in the NOTATION
// list give two duplicate-token reports, yet the document is still built.
TEST(AttlistDecl, DuplicateTokensWhenValidating) {
  DtdParse p(in_subset("<!ATTLIST a x (p|q|p) 'q' y NOTATION (n|n) #IMPLIED>"
                       "<!NOTATION n SYSTEM 'n'><!ELEMENT a EMPTY>"),
             XML_PARSE_VALIDATE);
  ASSERT_NE(p.doc, nullptr);
  EXPECT_EQ(p.count(XML_DTD_DUP_TOKEN), 2);
  const qxtest::DtdError* e = p.first(XML_DTD_DUP_TOKEN);
  EXPECT_EQ(e->domain, XML_FROM_DTD);
  EXPECT_EQ(e->message, "standalone: attribute enumeration value token p duplicated\n");
  // valid is 0 after the parse, so the document is marked invalid even though it is returned.
  EXPECT_EQ(p.ctxt->valid, 0);
  // The recorded token lists drop the repeats: [p|q] and [n].
  EXPECT_NE(p.decls.find("ATTLIST a x 9 1 \"q\" [p|q]"), std::string::npos) << p.decls;
  EXPECT_NE(p.decls.find("ATTLIST a y 10 3 \"(null)\" [n]"), std::string::npos) << p.decls;

  // Without validation repeats are kept.
  DtdParse q(in_subset("<!ATTLIST a x (p|p) 'p'>"));
  // Without validation the repeat reaches the event as [p|p].
  EXPECT_EQ(q.decls, "ATTLIST a x 9 1 \"p\" [p|p]\n");
}

// The first declaration of an attribute is the one used for defaulting and
// for normalisation; values of non-CDATA types are normalised.
TEST(AttlistDecl, FirstDeclarationWins) {
  // The second ATTLIST redeclares x and y, so its CDATA type for x and 'two' for y have no effect;
  // p:z and xmlns:p are new. Hence x=' m   n ' is normalised under NMTOKENS to "m n", y defaults
  // to "one", and p:z resolves to urn:p through the defaulted xmlns:p.
  const char* dtd =
      "<!ATTLIST a x NMTOKENS '  a  b ' y CDATA 'one'>"
      "<!ATTLIST a x CDATA 'ignored' y CDATA 'two' p:z CDATA 'pz' xmlns:p CDATA 'urn:p'>";
  // XML_PARSE_DEFAULT_ATTRS copies declared defaults into the element.
  DtdParse p(in_subset(dtd, "<a x=' m   n '/>"), XML_PARSE_DEFAULT_ATTRS);
  ASSERT_NE(p.doc, nullptr) << p.codes();
  EXPECT_EQ(p.root(),
            "ELEMENT a\n  NS p=\"urn:p\"\n  ATTR x \"m n\"\n  ATTR y \"one\"\n"
            "  ATTR p:z {urn:p} \"pz\"\n");
  // Without DEFAULT_ATTRS only the namespace declaration is defaulted.
  DtdParse q(in_subset(dtd, "<a/>"));
  ASSERT_NE(q.doc, nullptr) << q.codes();
  // Only the NS node appears; the other defaults stay out of the tree.
  EXPECT_EQ(q.root(), "ELEMENT a\n  NS p=\"urn:p\"\n");
}

// Entity events give name, type number (1 internal general, 2 external general, 4 internal
// parameter, 5 external parameter), public id, system id and value. Character references are
// expanded once when declared: '&#60;' gives "<" and '&#38;#38;' gives "&#38;", while &lt; stays
// as written. Unparsed entities appear as UNPARSED with their notation name.
TEST(EntityDecl, ValuesAndIdentifiers) {
  // The fixture path is the base URI; events keep system ids as written while the entity's URI
  // field is resolved against it.
  const std::string url = qxtest::dtd_fixture("doc.xml");
  DtdParse p(in_subset("<!ENTITY lt1 '&#60;'><!ENTITY lt2 '&lt;'><!ENTITY amp2 '&#38;#38;'>"
                       "<!ENTITY q \"it's\"><!ENTITY ext SYSTEM 'ext-entity.ent'>"
                       "<!ENTITY pub PUBLIC '-//X//Y' 'ext-entity.ent'>"
                       "<!ENTITY % pe 'pe value'><!ENTITY % epe SYSTEM 'decls.ent'>"
                       "<!NOTATION gif SYSTEM 'image/gif'>"
                       "<!ENTITY img SYSTEM 'pic.gif' NDATA gif>"),
             0, url.c_str());
  ASSERT_NE(p.doc, nullptr) << p.codes();
  EXPECT_TRUE(p.errors.empty()) << p.codes();
  EXPECT_EQ(p.decls,
            "ENTITY lt1 1 (null) (null) \"<\"\n"
            "ENTITY lt2 1 (null) (null) \"&lt;\"\n"
            "ENTITY amp2 1 (null) (null) \"&#38;\"\n"
            "ENTITY q 1 (null) (null) \"it's\"\n"
            "ENTITY ext 2 (null) ext-entity.ent \"(null)\"\n"
            "ENTITY pub 2 -//X//Y ext-entity.ent \"(null)\"\n"
            "ENTITY pe 4 (null) (null) \"pe value\"\n"
            "ENTITY epe 5 (null) decls.ent \"(null)\"\n"
            "NOTATION gif (null) image/gif\n"
            "UNPARSED img (null) pic.gif gif\n");
  // The records keep the value as written and an absolute URI.
  xmlEntity* lt1 = xmlGetDocEntity(p.doc, X("lt1"));
  ASSERT_NE(lt1, nullptr);
  // orig keeps the literal reference text, unlike the expanded "<" in the event.
  EXPECT_EQ(S(lt1->orig), "&#60;");
  xmlEntity* ext = xmlGetDocEntity(p.doc, X("ext"));
  ASSERT_NE(ext, nullptr);
  // The relative system id is resolved against the base, giving the sibling fixture path.
  EXPECT_EQ(S(ext->URI), qxtest::dtd_fixture("ext-entity.ent"));
  xmlEntity* pe = xmlGetParameterEntity(p.doc, X("pe"));
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(S(pe->orig), "pe value");
}

// These cases check only that the code, and where given the message, was reported, not whether a
// document came back.
TEST(EntityDecl, Errors) {
  const DeclErrCase cases[] = {
      {"<!ENTITYe 'v'>", XML_ERR_SPACE_REQUIRED, "Space required after '<!ENTITY'\n"},
      {"<!ENTITY %e 'v'>", XML_ERR_SPACE_REQUIRED, "Space required after '%'\n"},
      {"<!ENTITY 'v'>", XML_ERR_NAME_REQUIRED, "xmlParseEntityDecl: no name\n"},
      {"<!ENTITY e'v'>", XML_ERR_SPACE_REQUIRED, "Space required after the entity name\n"},
      {"<!ENTITY e>", XML_ERR_VALUE_REQUIRED, nullptr},
      {"<!ENTITY e 'v' junk>", XML_ERR_ENTITY_NOT_FINISHED,
       "xmlParseEntityDecl: entity e not terminated\n"},
      {"<!ENTITY e 'v'", XML_ERR_ENTITY_NOT_FINISHED,
       "xmlParseEntityDecl: entity e not terminated\n"},
      {"<!ENTITY e 'v", XML_ERR_ENTITY_NOT_FINISHED, nullptr},
      {"<!ENTITY e 'a&b'>", XML_ERR_ENTITY_CHAR_ERROR,
       "EntityValue: '&' forbidden except for entities references\n"},
      {"<!ENTITY e 'a\x01'>", XML_ERR_INVALID_CHAR, "invalid character in entity value\n"},
      {"<!ENTITY e 'a&#0;'>", XML_ERR_INVALID_CHAR, nullptr},
      {"<!ENTITY e SYSTEM 'x'NDATA n>", XML_ERR_SPACE_REQUIRED, "Space required before 'NDATA'\n"},
      {"<!ENTITY e SYSTEM 'x' NDATAn>", XML_ERR_SPACE_REQUIRED, "Space required after 'NDATA'\n"},
      {"<!ENTITY p:e 'v'>", XML_NS_ERR_COLON, "colons are forbidden from entities names 'p:e'\n"},
      {"<!NOTATIONn SYSTEM 'x'>", XML_ERR_SPACE_REQUIRED, "Space required after '<!NOTATION'\n"},
      {"<!NOTATION 'x'>", XML_ERR_NOTATION_NOT_STARTED, nullptr},
      {"<!NOTATION n>", XML_ERR_SPACE_REQUIRED, "Space required after the NOTATION name'\n"},
      {"<!NOTATION n SYSTEM 'x' y>", XML_ERR_NOTATION_NOT_FINISHED, nullptr},
      {"<!NOTATION p:n SYSTEM 'x'>", XML_NS_ERR_COLON,
       "colons are forbidden from notation names 'p:n'\n"},
  };
  for (const DeclErrCase& c : cases) {
    SCOPED_TRACE(c.decl);
    DtdParse p(in_subset(c.decl));
    const qxtest::DtdError* e = p.first(c.code);
    ASSERT_NE(e, nullptr) << p.codes();
    if (c.message != nullptr) {
      EXPECT_EQ(e->message, c.message);
    }
  }
}

TEST(EntityDecl, UnterminatedDeclarationStopsTheParse) {
  // Even with XML_PARSE_RECOVER, trailing junk in an entity declaration halts processing:
  // disableSAX is 2 and the ELEMENT declaration after it yields no event.
  DtdParse p(in_subset("<!ENTITY e 'v' junk><!ELEMENT a ANY>"), XML_PARSE_RECOVER);
  EXPECT_TRUE(p.has(XML_ERR_ENTITY_NOT_FINISHED));
  EXPECT_EQ(p.ctxt->disableSAX, 2);
  EXPECT_EQ(p.decls.find("ELEMENT"), std::string::npos) << p.decls;
}

TEST(EntityDecl, FragmentInSystemIdentifier) {
  // A general entity is still declared; a parameter entity is not.
  DtdParse p(in_subset("<!ENTITY e SYSTEM 'x.xml#frag'><!ENTITY % p SYSTEM 'y.dtd#frag'>"),
             XML_PARSE_RECOVER);
  // Each fragment is reported once, two in all.
  EXPECT_EQ(p.count(XML_ERR_URI_FRAGMENT), 2);
  // Only e reaches the events; the parameter entity p is dropped.
  EXPECT_EQ(p.decls, "ENTITY e 2 (null) x.xml#frag \"(null)\"\n");
}

TEST(EntityDecl, FailedValues) {
  // A bad reference ends the expansion: the entity keeps what came before.
  DtdParse p(in_subset("<!ENTITY e 'a&#0;b'><!ENTITY % p 'c&#0;d'>"), XML_PARSE_RECOVER);
  // &#0; is an invalid character in both values, one report each.
  EXPECT_EQ(p.count(XML_ERR_INVALID_CHAR), 2);
  // e keeps "a" and p keeps "c", the text before the bad reference.
  EXPECT_EQ(p.decls, "ENTITY e 1 (null) (null) \"a\"\nENTITY p 4 (null) (null) \"c\"\n");
  // A value over the length limit has no value: the general entity is
  // still declared, the parameter entity is not.
  std::string big(10000001, 'x');
  DtdParse q(in_subset("<!ENTITY e '" + big + "'><!ENTITY % p '" + big + "'>"), XML_PARSE_RECOVER);
  // Each oversized value reports the limit once.
  EXPECT_EQ(q.count(XML_ERR_RESOURCE_LIMIT), 2) << q.codes();
  // e is declared with a (null) value; p produces no event.
  EXPECT_EQ(q.decls, "ENTITY e 1 (null) (null) \"(null)\"\n");
}

// A handler that builds no tree still gets entities replaced: the
// declarations are kept in a placeholder document freed after the parse.
TEST(EntityDecl, PlaceholderDocumentForTreelessHandlers) {
  // Collects character data, reached by the callback through ctxt->appPrivate.
  std::string text;
  xmlSAXHandler h;
  // Zeroing leaves every callback unset except the two assigned below, so the handler builds no
  // tree; XML_SAX2_MAGIC marks it as a SAX2 handler.
  std::memset(&h, 0, sizeof h);
  h.initialized = XML_SAX2_MAGIC;
  // ctx is cast to the parser context to reach the string stored in appPrivate; n bytes are
  // appended because s is not treated as terminated.
  h.characters = [](void* ctx, const xmlChar* s, int n) {
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    static_cast<std::string*>(ctxt->appPrivate)->append(reinterpret_cast<const char*>(s), n);
  };
  // An element-start callback that does nothing, so elements produce no tree nodes.
  h.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                        int, int, const xmlChar**) {};
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&h, nullptr);
  ASSERT_NE(ctxt, nullptr);
  ctxt->appPrivate = &text;
  // The entity value '&#38;#38;' is stored as "&#38;"; with XML_PARSE_SUBST_ENTITIES, substituting
  // &e; reparses it as a character reference, so the characters delivered are "[x&y]".
  static const char kDoc[] = "<!DOCTYPE a [<!ENTITY e 'x&#38;#38;y'>]><a>[&e;]</a>";
  xmlDoc* doc =
      xmlCtxtReadMemory(ctxt, kDoc, sizeof kDoc - 1, nullptr, nullptr, XML_PARSE_SUBST_ENTITIES);
  // No document is returned and ctxt->document is null after the parse, yet wellFormed stays 1 and
  // the entity was still replaced.
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(ctxt->wellFormed, 1);
  EXPECT_EQ(ctxt->document, nullptr);
  EXPECT_EQ(text, "[x&y]");
  xmlFreeParserCtxt(ctxt);
}

TEST(Declarations, AllocationFailures) {
  // One document combines mixed and element models, NMTOKENS normalisation, an enumeration, a
  // namespaced fixed default, nested character references, a parameter entity that declares
  // another entity, a notation and an unparsed entity, so many allocation sites are swept.
  const std::string doc = in_subset(
      "<!ELEMENT a (#PCDATA|b)*><!ELEMENT b ((c|d)*,e?)><!ATTLIST a x NMTOKENS ' p q '"
      " y (u|v) 'u' p:z CDATA #FIXED 'f' xmlns:p CDATA 'urn:p'>"
      "<!ENTITY e 'e&#38;#60;&amp;'><!ENTITY % pe '<!ENTITY g \"g\">'>%pe;"
      "<!NOTATION n PUBLIC 'n'><!ENTITY u SYSTEM 'u.gif' NDATA n>",
      "<a>&e;&g;</a>");
  qxtest::QuietErrors quiet;
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [&](qxtest::FailAlloc& fail) {
          xmlDoc* d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                    XML_PARSE_DEFAULT_ATTRS);
          // With no injected failure the parse must succeed; in kFromThenOn mode a triggered
          // failure must yield no document, while in kOnlyThis mode either result is allowed and d
          // is freed in every case.
          if (!fail.triggered()) {
            ASSERT_NE(d, nullptr) << xmlGetLastError()->code << " " << xmlGetLastError()->message;
          } else if (mode == qxtest::FailAlloc::kFromThenOn) {
            EXPECT_EQ(d, nullptr);
          }
          xmlFreeDoc(d);
        },
        mode);
    // Each mode must run the parse more than 50 times.
    EXPECT_GT(runs, 50);
  }
}

}  // namespace

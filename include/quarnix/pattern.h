#ifndef QUARNIX_PATTERN_H
#define QUARNIX_PATTERN_H
#include <quarnix/runtime.h>
#include <quarnix/tree.h>
QUARNIX_BEGIN_DECLS
typedef struct xmlPattern xmlPattern;
typedef xmlPattern *xmlPatternPtr;
typedef enum { PATTERN_FLAG_XPATH = 1 } xmlPatternFlags;
QUARNIX_API int xmlPatternCompileSafe(const xmlChar *pattern, xmlDictPtr dict, int flags, const xmlChar **namespaces, xmlPatternPtr *patternOut);
QUARNIX_API xmlPatternPtr xmlPatterncompile(const xmlChar *pattern, xmlDictPtr dict, int flags, const xmlChar **namespaces);
QUARNIX_API void xmlFreePatternList(xmlPatternPtr comp);
QUARNIX_API int xmlPatternMatch(xmlPatternPtr comp, xmlNodePtr node);
QUARNIX_END_DECLS
#endif

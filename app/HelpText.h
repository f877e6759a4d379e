#pragma once
// The fixed usage text of the help window: 47 lines, each ended by a line
// feed, the first one empty. Written as C/C++ comments and literals so that
// the C/C++ highlighter sets its headings, quotes and numbers apart.
#include <QString>

extern const char HelpTextUtf8[];

QString HelpText();

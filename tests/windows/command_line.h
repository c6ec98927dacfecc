// The launchers' one way to build a Windows command line from its words.
#pragma once

#include <string.h>

// Appends `word` to `line` quoted as CommandLineToArgvW splits it back:
// backslashes are literal unless a quote follows them.
static inline void append_argument(char* line, size_t size, const char* word) {
  size_t at = strlen(line);
  const int quoted = word[0] == '\0' || strpbrk(word, " \t\"") != NULL;
  if (at > 0 && at + 1 < size) line[at++] = ' ';
  if (quoted && at + 1 < size) line[at++] = '"';
  for (const char* c = word; *c != '\0'; ++c) {
    size_t backslashes = 0;
    while (c[backslashes] == '\\') ++backslashes;
    const char next = c[backslashes];
    const size_t copies = next == '"' || (next == '\0' && quoted) ? 2 * backslashes : backslashes;
    for (size_t i = 0; i < copies && at + 1 < size; ++i) line[at++] = '\\';
    c += backslashes;
    if (*c == '\0') break;
    if (*c == '"' && at + 1 < size) line[at++] = '\\';
    if (at + 1 < size) line[at++] = *c;
  }
  if (quoted && at + 1 < size) line[at++] = '"';
  line[at] = '\0';
}

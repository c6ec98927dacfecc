/*
 * Compares two strings for equality with ASCII letter case folded.
 */
#include "platform/file_lookup.h"

namespace trickleton {

namespace {

unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

}  // namespace

bool equal_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
      return false;
  // At least one string has ended: equal only if both have.
  return *a == *b;
}

}  // namespace trickleton

// Arbitrary bytes as a list of names: no crash, no read out of bounds, and the
// same names wherever the reads cut the list, whole, in two or byte by byte.
// A list without a mark comes through byte for byte.
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/ListText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0) return 0;
  const size_t cut = input[0] % size;  // at most the size of what follows
  const std::string_view raw(reinterpret_cast<const char*>(input) + 1, size - 1);

  ListText whole;
  std::string once;
  whole.Decode(raw, once);
  whole.Finish(once);

  ListText halves;
  std::string twice;
  halves.Decode(raw.substr(0, cut), twice);
  halves.Decode(raw.substr(cut), twice);
  halves.Finish(twice);

  ListText bytes;
  std::string each;
  for (const char c : raw) bytes.Decode(std::string_view(&c, 1), each);
  bytes.Finish(each);

  if (twice != once || each != once) std::abort();
  const bool marked = raw.rfind("\xEF\xBB\xBF", 0) == 0 || raw.rfind("\xFF\xFE", 0) == 0 ||
                      raw.rfind("\xFE\xFF", 0) == 0;
  if (!marked && once != raw) std::abort();
  return 0;
}

// status_words.h: what each status of the host and the module means, in
// words, for the host's notice on a tag that failed without a report.
#ifndef QELHOST_PAGES_STATUS_WORDS_H
#define QELHOST_PAGES_STATUS_WORDS_H

#include <cstdint>
#include <string>

namespace qelhost {

// "a value does not fit its field (status MVal)"; a status of no table
// entry reads "a failure this host does not know (status XXXX)".
std::string StatusInWords(uint32_t status);

} // namespace qelhost

#endif

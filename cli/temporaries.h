// The temporary files that exist at this moment, for the interrupt handler
// to remove. A file is created and listed under one hold of the lock, and
// renamed and unlisted under another, so the handler, which takes the lock
// and keeps it, finds every temporary file that exists.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace cli {

std::mutex& temporaries_lock();
// Under the lock: lists the path and returns its slot.
int list_temporary(const std::string& path);
// Under the lock.
void unlist_temporary(int slot);
// Under the lock: every listed path.
const std::vector<std::string>& listed_temporaries();

// The temporary name beside `target`: unique within the process and across
// processes by the process number.
std::string temporary_name(const std::string& target, unsigned long process);

}  // namespace cli

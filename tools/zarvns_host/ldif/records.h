// One piece of LDIF text read into records with OpenLDAP's reader, every message naming the
// file's line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "directory/entry_reader.h"
#include "directory/entry_record.h"

namespace zhost {

// A record's values and lines, ready for the entry reader.
struct ReadyRecord {
  EntryRecord record;
  SourceLines where;
};

// Reads the records of `piece`, a part of the file that begins a record and whose first line is
// line `firstLine` of the file (`fileStart`: the file's own first, which may begin with the
// version line), each given to `ready` in order; messages name the file's lines as `name`'s.
// Throws DirectoryError at the first fault. Any thread may call it.
void ReadPiece(const std::string& name, std::string_view piece, unsigned long firstLine,
               bool fileStart, const std::function<void(ReadyRecord)>& ready);

// Gives the record in `buffer` (text of one record, changed as it is read) to `reader`, its
// first line line `start`; `first` as ReadPiece's `fileStart`. Throws DirectoryError.
void GiveRecord(const std::string& name, EntryReader& reader, char* buffer, unsigned long start,
                bool first);

}  // namespace zhost

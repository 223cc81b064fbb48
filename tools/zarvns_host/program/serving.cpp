// Keeping the session in step with the served directory.
#include "program/serving.h"

#include <cstdint>

#include "commands/host_marks.h"
#include "simhost/control.h"

namespace zhost {

namespace {

// What the host did before the next command is no command's to show.
void PassWhatCameBefore(Session& session) {
  simhost::JournalSince(SIZE_MAX, &session.marks.journal);
  simhost::LogsSince(SIZE_MAX, &session.marks.log);
  ForgetSeen(session);
}

}  // namespace

void BeginServing(Session& session, const DirectorySource& source) {
  session.directory.volumes = source.Volumes();
  session.directory.uidsOutOfRange = source.UidsOutOfRange();
  session.directory.withoutGuid = source.WithoutGuid();
  session.directory.baseValues = source.tree().baseValues;
  PassWhatCameBefore(session);
  session.marks.syncWorker = session.marks.log;
}

bool ServeNextCommand(Session& session, DirectorySource& source, std::string* refusal) {
  DirectorySource::Standing standing = source.BeforeCommand(session.services.follower != nullptr);
  if (standing.reloaded) {
    session.directory.volumes = source.Volumes();
    session.directory.uidsOutOfRange = source.UidsOutOfRange();
    session.directory.withoutGuid = source.WithoutGuid();
    session.directory.baseValues = source.tree().baseValues;
    PassWhatCameBefore(session);
  }
  *refusal = standing.refusal;
  return refusal->empty();
}

}  // namespace zhost

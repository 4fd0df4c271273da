#include "chart/ChartWriter.h"

#include <optional>
#include <utility>

#include "chart/ChartStream.h"
#include "support/FileErrors.h"
#include "support/PathText.h"
#include "support/RunError.h"

namespace ages {

using platform::IoFault;

ResolvedPath ChartWriter::resolve(platform::System& system, std::string_view chartPath) {
  if (chartPath.empty()) {
    RunError::raise(ErrorNumber::BadFileNameOrNumber, FailureSite::ChartPathEmpty,
                    {"line 3 of ages.cfg names no file", {}});
  }
  ResolvedPath path = resolvePathText(system, chartPath);
  if (path.problem == PathProblem::BadName) {
    RunError::raise(ErrorNumber::BadFileName, FailureSite::ChartBadName,
                    pathTextDetail(chartPath, Setting));
  }
  if (path.problem == PathProblem::NoSuchDrive) {
    RunError::raise(ErrorNumber::DeviceUnavailable, FailureSite::ChartNoSuchDrive,
                    pathTextDetail(chartPath, Setting));
  }
  if (path.problem == PathProblem::Unlisted) {
    RunError::raise(errorForFault(FileStep::Open, path.listingFault),
                    FailureSite::ChartFolderUnlisted, unlistedDetail(path));
  }
  return path;
}

void ChartWriter::open(platform::System& system, std::string_view chartPath,
                       const OpenUserBase& userBase) {
  const ResolvedPath path = resolve(system, chartPath);
  const bool userBaseOpen = userBase.isOpen;
  // The same path, letter case ignored, is refused before anything is opened
  // or created.
  if (userBaseOpen && path.fullKey == userBase.fullPathKey) {
    RunError::raise(ErrorNumber::FileAlreadyOpen, FailureSite::ChartPathIsTheUserBase,
                    alreadyOpenDetail(path));
  }
  // So is a link or another spelling of it that already exists, whether or
  // not this user may write to it.
  if (userBaseOpen) {
    if (const std::optional<platform::FileIdentity> existing = system.identityOfPath(path.hostPath);
        existing && *existing == userBase.identity) {
      RunError::raise(ErrorNumber::FileAlreadyOpen, FailureSite::ChartLinkIsTheUserBase,
                      alreadyOpenDetail(path));
    }
  }
  platform::OpenResult opened = system.openOrCreateForWriting(path.hostPath);
  if (opened.fault != IoFault::None) {
    RunError::raise(errorForFault(FileStep::Open, opened.fault), FailureSite::ChartOpenFailed,
                    openDetail(system, path, opened, Setting));
  }
  // A background job writes nothing to the terminal it runs in: a chart
  // written there would clear the screen of whoever works in it, or stop
  // the job under "stty tostop". The terminal is as unavailable to it as to
  // a run that has none.
  if (opened.isCharacterDevice && !jobControl::writesChartOn(system.jobStandingOn(opened.file))) {
    (void)opened.file.close();
    RunError::raise(ErrorNumber::DeviceUnavailable, FailureSite::ChartOpenFailed,
                    backgroundTerminalDetail(path));
  }
  // Checked again on the open file, which is what would be cut: the user base must never be.
  if (userBaseOpen && opened.identity == userBase.identity) {
    (void)opened.file.close();
    RunError::raise(ErrorNumber::FileAlreadyOpen, FailureSite::ChartOpenedIsTheUserBase,
                    alreadyOpenDetail(path));
  }
  if (opened.isRegularFile) {
    lock(system, opened.file, path);
  }
  // A FIFO with a reader is a stream: it takes the chart as a device does.
  const bool device = path.device != DeviceName::None || opened.isCharacterDevice || opened.isFifo;
  file_.start(system, std::move(opened.file), path.fullPath,
              device           ? ChartFile::State::Device
              : opened.created ? ChartFile::State::Cut
                               : ChartFile::State::PendingCut);
}

void ChartWriter::writeChart(RunContext& context, const ChartLayout& layout, std::string_view title,
                             std::string_view titleColumn, const ColourTable& colours) {
  if (!file_.takesWrites()) {
    return;
  }
  ChartStream stream(file_, context);
  // The chart's length follows from the layout alone; an old chart is cut
  // only when the new one fits.
  if (file_.state() == ChartFile::State::PendingCut) {
    file_.expectLength(stream.length(layout, title, titleColumn, colours));
  }
  stream.write(layout, title, titleColumn, colours);
}

void ChartWriter::lock(platform::System& system, platform::FileHandle& file,
                       const ResolvedPath& path) {
  // A file is held for this run from here to its close: a second run that
  // finds the lock taken stops here, before it could cut or write the file
  // this one writes. Devices and FIFOs stream what they are given and are
  // never locked; nothing waits for a lock. Where the file system offers no
  // such lock (an NFS mount without a lock service) the run writes the file
  // without one, as every run did before runs were kept apart: two runs at
  // once are then not kept apart there.
  const platform::LockResult locked = system.lockForWriting(file);
  switch (locked.answer) {
    case platform::LockAnswer::Held:
    case platform::LockAnswer::NotOffered:
      return;
    case platform::LockAnswer::HeldElsewhere:
      (void)file.close();
      // A viewer's read lock gives the same answer as another run's write
      // lock, so the line names neither.
      RunError::raise(ErrorNumber::PermissionDenied, FailureSite::ChartLockFailed,
                      {path.fullPath + " is locked by another program", {}});
    case platform::LockAnswer::Failed:
      break;
  }
  (void)file.close();
  RunError::raise(errorForFault(FileStep::Open, locked.fault), FailureSite::ChartLockFailed,
                  fileDetail(path.fullPath, locked.fault, locked.errorCode));
}

FailureDetail ChartWriter::alreadyOpenDetail(const ResolvedPath& path) {
  return {path.fullPath + ", named by " + std::string(Setting) + ", is the open user base", {}};
}

FailureDetail ChartWriter::backgroundTerminalDetail(const ResolvedPath& path) {
  return {path.fullPath + ", named by " + std::string(Setting),
          "the terminal belongs to the job in front; this run is a background job"};
}

}  // namespace ages

#include "chart/ChartWriter.h"

#include <optional>
#include <utility>

#include "chart/ChartStream.h"
#include "platform/Paths.h"
#include "support/FileErrors.h"
#include "support/RunError.h"

namespace ages {

using platform::IoFault;

void ChartWriter::open(platform::System& system, std::string_view chartPath,
                       const RefusedFile& refused) {
  if (chartPath.empty()) {
    RunError::raise(ErrorNumber::BadFileNameOrNumber, {"line 3 of ages.cfg names no file", {}});
  }
  const platform::ResolvedPath path = platform::resolvePathText(system, chartPath);
  if (path.problem == platform::PathProblem::BadName) {
    RunError::raise(ErrorNumber::BadFileName, pathTextDetail(chartPath, Setting));
  }
  if (path.problem == platform::PathProblem::NoSuchDrive) {
    RunError::raise(ErrorNumber::DeviceUnavailable, pathTextDetail(chartPath, Setting));
  }
  if (path.problem == platform::PathProblem::Unlisted) {
    RunError::raise(errorForFault(FileStep::Open, path.listingFault), unlistedDetail(path));
  }
  const bool checkRefused = refused.isOpen;
  // The same path, letter case ignored, is refused before anything is opened
  // or created.
  if (checkRefused && path.fullKey == refused.fullPathKey) {
    RunError::raise(ErrorNumber::FileAlreadyOpen, alreadyOpenDetail(path));
  }
  // So is a link or another spelling of it that already exists, whether or
  // not this user may write to it.
  if (checkRefused) {
    if (const std::optional<platform::FileIdentity> existing = system.identityOfPath(path.hostPath);
        existing && *existing == refused.identity) {
      RunError::raise(ErrorNumber::FileAlreadyOpen, alreadyOpenDetail(path));
    }
  }
  platform::OpenResult opened = openTarget(system, path.hostPath);
  if (opened.fault != IoFault::None) {
    RunError::raise(errorForFault(FileStep::Open, opened.fault), openDetail(path, opened, Setting));
  }
  // Checked again on the open file, which is what would be cut: the user
  // base must never be.
  if (checkRefused && opened.identity == refused.identity) {
    (void)opened.file.close();
    RunError::raise(ErrorNumber::FileAlreadyOpen, alreadyOpenDetail(path));
  }
  // A file is held for this run from here to its close: a second run that
  // finds the lock taken stops here, before it could cut or write the file
  // this one writes. Devices and FIFOs stream what they are given and are
  // never locked; nothing waits for a lock.
  if (opened.isRegularFile) {
    if (const IoFault fault = system.lockForWriting(opened.file); fault != IoFault::None) {
      (void)opened.file.close();
      RunError::raise(errorForFault(FileStep::Open, fault), lockDetail(path, fault));
    }
  }
  // A FIFO with a reader is a stream: it takes the chart as a device does.
  const bool device =
      path.device != platform::DeviceName::None || opened.isCharacterDevice || opened.isFifo;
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
  ChartStream(file_, context).write(layout, title, titleColumn, colours);
}

platform::OpenResult ChartWriter::openTarget(platform::System& system,
                                             const std::string& hostPath) {
  platform::OpenResult opened = system.openOrCreateForWriting(hostPath);
  // A background job writes nothing to the terminal it runs in: a chart
  // written there would clear the screen of whoever works in it, or stop
  // the job under "stty tostop". The terminal is as unavailable to it as to
  // a run that has none.
  if (opened.fault == IoFault::None && opened.isCharacterDevice &&
      !jobControl::writesChartOn(system.jobStandingOn(opened.file))) {
    (void)opened.file.close();
    platform::OpenResult refused;
    refused.fault = IoFault::NoDevice;
    return refused;
  }
  return opened;
}

FailureDetail ChartWriter::alreadyOpenDetail(const platform::ResolvedPath& path) {
  return {path.fullPath + ", named by " + std::string(Setting) + ", is the open user base", {}};
}

FailureDetail ChartWriter::lockDetail(const platform::ResolvedPath& path, IoFault fault) {
  if (fault == IoFault::Conflict) {
    return {path.fullPath + " is locked by another run", {}};
  }
  return fileDetail(path.fullPath, fault, 0);
}

}  // namespace ages

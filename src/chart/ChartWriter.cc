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
    RunError::raise(ErrorNumber::BadFileNameOrNumber);
  }
  const platform::ResolvedPath path = platform::resolvePathText(system, chartPath);
  if (path.problem == platform::PathProblem::BadName) {
    RunError::raise(ErrorNumber::BadFileName);
  }
  if (path.problem == platform::PathProblem::NoSuchDrive) {
    RunError::raise(ErrorNumber::DeviceUnavailable);
  }
  if (path.problem == platform::PathProblem::Unlisted) {
    RunError::raise(errorForFault(FileStep::Open, path.listingFault));
  }
  const bool checkRefused = refused.isOpen;
  // The same path, letter case ignored, is refused before anything is opened
  // or created.
  if (checkRefused && path.fullKey == refused.fullPathKey) {
    RunError::raise(ErrorNumber::FileAlreadyOpen);
  }
  // So is a link or another spelling of it that already exists, whether or
  // not this user may write to it.
  if (checkRefused) {
    if (const std::optional<platform::FileIdentity> existing = system.identityOfPath(path.hostPath);
        existing && *existing == refused.identity) {
      RunError::raise(ErrorNumber::FileAlreadyOpen);
    }
  }
  platform::OpenResult opened = system.openOrCreateForWriting(path.hostPath);
  if (opened.fault != IoFault::None) {
    RunError::raise(errorForFault(FileStep::Open, opened.fault));
  }
  // Checked again on the open file, which is what would be cut: the user
  // base must never be.
  if (checkRefused && opened.identity == refused.identity) {
    (void)opened.file.close();
    RunError::raise(ErrorNumber::FileAlreadyOpen);
  }
  // A file is held for this run from here to its close: a second run that
  // finds the lock taken stops here, before it could cut or write the file
  // this one writes. Devices and FIFOs stream what they are given and are
  // never locked; nothing waits for a lock.
  if (opened.isRegularFile) {
    if (const IoFault fault = system.lockForWriting(opened.file); fault != IoFault::None) {
      (void)opened.file.close();
      RunError::raise(errorForFault(FileStep::Open, fault));
    }
  }
  const bool device = path.device != platform::DeviceName::None || opened.isCharacterDevice;
  file_.start(system, std::move(opened.file),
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

}  // namespace ages

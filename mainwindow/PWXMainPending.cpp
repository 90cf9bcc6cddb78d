// Members the shell calls whose work belongs to the pages, devices and
// windows built elsewhere. Each stays here, doing nothing (or the least its
// callers need), until its own member file takes it over.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"

#include <stdexcept>

// Pages.
void TPlatewiseFrm7::BuildWavPage() {}

// Inserting titles into a playlist.

// CD reader, MCI CD device, disc polling, capture and recording.
void TPlatewiseFrm7::StopCDRecorder() {}
void TPlatewiseFrm7::tmrCDRTimer() { tmrCDR.setEnabled(false); }
void TPlatewiseFrm7::CreateRecordMonitor() {}

// WAV page.
void TPlatewiseFrm7::ResetWavInfo() {}
bool TPlatewiseFrm7::WavePreviewPlaying() { return false; }
void TPlatewiseFrm7::tmrWavePosTimer() {}

#pragma once
// The operations' views: panels, bars, size pills and tile rows of every operation kind, the "Source" hold
// button, and the host's row under the panel. The engine makes none of them; it asks its view registry,
// which this library fills. UI thread only.

#include <QCoroTask>
#include <memory>

class LayerOptWidgetData;
class ProjectLayerOpt;

// Fills the engine's view registry; the app calls it once at start-up (a second call changes nothing).
void registerOperationPanels();

// Enters the entry's operation; a refusal is shown to the user.
void enterLayerOpt(ProjectLayerOpt& host, std::shared_ptr<const LayerOptWidgetData> data);
// Applies the current operation under the global dialog's loading form ("Processing"); a failure replaces it
// with the error form and keeps the operation.
QCoro::Task<void> applyLayerOptShown(ProjectLayerOpt& host);

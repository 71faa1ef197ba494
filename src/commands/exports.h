#pragma once

// Native export jobs, files the interface assembled, written into picked
// folders, and the export history in `recent_jobs` that Home lists as "Saved
// files".
#include "commands/export_artifacts.h"
#include "commands/export_history.h"
#include "commands/export_jobs.h"
#include "commands/export_plan.h"
#include "commands/output_naming.h"
#include "commands/separate_pdfs.h"

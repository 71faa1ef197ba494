// The released schema of workbench.db. Append new versions at the end; never
// edit a text below: its checksum is stored in every database that applied it.
#include "lib/migrations.h"

namespace vorlane::db {
namespace {

// Sources and pages are keyed by workspace and sort_order, so one position holds one row, yet the
// same source_path may appear at several positions. Pages name their source by path text alone,
// and the database does not check that it exists among the sources. The cascades act only on
// connections where SQLite's foreign key enforcement is on. recent_jobs refers to no workspace, so
// its rows outlast any deletion there.
constexpr std::string_view kInit = R"(CREATE TABLE IF NOT EXISTS recent_workspaces (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    is_pinned INTEGER NOT NULL DEFAULT 0,
    is_current INTEGER NOT NULL DEFAULT 0,
    custom_ranges TEXT NOT NULL DEFAULT '',
    primary_export_action TEXT NOT NULL DEFAULT 'save-one-pdf',
    multi_export_strategy TEXT NOT NULL DEFAULT 'individual-pages',
    selected_page_key TEXT,
    source_file_names_json TEXT NOT NULL DEFAULT '[]',
    source_file_count INTEGER NOT NULL DEFAULT 0,
    page_count INTEGER NOT NULL DEFAULT 0,
    snapshot_json TEXT NOT NULL DEFAULT '{}'
);

CREATE TABLE IF NOT EXISTS recent_workspace_sources (
    workspace_id TEXT NOT NULL,
    sort_order INTEGER NOT NULL,
    source_path TEXT NOT NULL,
    name TEXT NOT NULL,
    modified_at TEXT NOT NULL,
    PRIMARY KEY (workspace_id, sort_order),
    FOREIGN KEY (workspace_id) REFERENCES recent_workspaces(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS recent_workspace_pages (
    workspace_id TEXT NOT NULL,
    sort_order INTEGER NOT NULL,
    source_path TEXT NOT NULL,
    page_index INTEGER NOT NULL,
    rotation INTEGER NOT NULL DEFAULT 0,
    selected INTEGER NOT NULL DEFAULT 0,
    excluded INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (workspace_id, sort_order),
    FOREIGN KEY (workspace_id) REFERENCES recent_workspaces(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS recent_jobs (
    id TEXT PRIMARY KEY,
    created_at INTEGER NOT NULL,
    source_file_names_json TEXT NOT NULL DEFAULT '[]',
    source_file_count INTEGER NOT NULL DEFAULT 0,
    page_count INTEGER NOT NULL DEFAULT 0,
    input_bytes INTEGER NOT NULL DEFAULT 0,
    output_kind TEXT NOT NULL,
    output_bytes INTEGER NOT NULL DEFAULT 0,
    output_name TEXT NOT NULL,
    output_path TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_workspaces_updated ON recent_workspaces(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_workspaces_pinned ON recent_workspaces(is_pinned DESC, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_jobs_created ON recent_jobs(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_workspace_sources ON recent_workspace_sources(workspace_id);
CREATE INDEX IF NOT EXISTS idx_workspace_pages ON recent_workspace_pages(workspace_id);
)";

// SQLite has no IF NOT EXISTS for an added column, so a second run of this text would fail.
// Existing rows get NULL in all four columns, and the partial index leaves out those without a
// source_id. Two sources of one workspace cannot share an id, but sources of different workspaces
// can.
constexpr std::string_view kWorkspaceSources = R"(ALTER TABLE recent_workspace_sources ADD COLUMN source_id TEXT;
ALTER TABLE recent_workspace_sources ADD COLUMN file_kind TEXT;
ALTER TABLE recent_workspace_sources ADD COLUMN mime_type TEXT;
ALTER TABLE recent_workspace_sources ADD COLUMN size_bytes INTEGER;

CREATE UNIQUE INDEX IF NOT EXISTS idx_workspace_sources_source_id
    ON recent_workspace_sources(workspace_id, source_id)
    WHERE source_id IS NOT NULL;
)";

// The path is the key, so a file opened again must replace or update its row; a plain second
// insert fails.
constexpr std::string_view kRecentSources = R"(CREATE TABLE IF NOT EXISTS recent_sources (
    file_path TEXT PRIMARY KEY,
    file_name TEXT NOT NULL,
    file_kind TEXT NOT NULL,
    size_bytes INTEGER NOT NULL DEFAULT 0,
    opened_at INTEGER NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_recent_sources_opened ON recent_sources(opened_at DESC);
)";

// SQLite accepts a NOT NULL column on a filled table only with a non-null default, so existing
// workspaces become non-drafts. Within one is_draft value the index puts pinned rows first, then
// newest: a pinned row updated at 100 precedes an unpinned one updated at 300.
constexpr std::string_view kWorkspaceDraft = R"(ALTER TABLE recent_workspaces ADD COLUMN is_draft INTEGER NOT NULL DEFAULT 0;

CREATE INDEX IF NOT EXISTS idx_workspaces_draft ON recent_workspaces(is_draft, is_pinned DESC, updated_at DESC);
)";

// Nullable, so a source can be stored without a bookmark.
constexpr std::string_view kSourceBookmark = R"(ALTER TABLE recent_workspace_sources ADD COLUMN security_bookmark BLOB;
)";

// Version 2 was never released.
constexpr Migration kMigrations[] = {
    {1, "init", kInit},
    {3, "workspace sources", kWorkspaceSources},
    {4, "recent sources", kRecentSources},
    {5, "workspace draft", kWorkspaceDraft},
    {6, "source bookmark", kSourceBookmark},
};

}  // namespace

// The span views a static array, so it stays valid until the process ends. Versions rise but are
// not positions: version 3 sits at index 1.
std::span<const Migration> workbench_migrations() { return kMigrations; }

}  // namespace vorlane::db

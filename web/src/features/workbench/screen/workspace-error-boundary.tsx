import { Component, type ErrorInfo, type ReactNode } from "react";

import { Button } from "@/components/ui/button";
import { errorFields, logger } from "@/lib/logger";

export const RENDER_FAILURE_FALLBACK = "Something went wrong with this work.";
export const RESET_FAILURE_FALLBACK = "Could not reset this work right now.";

export interface WorkspaceErrorBoundaryProps {
  onGoHome(): void;
  onResetWorkspace(): void | Promise<void>;
  children: ReactNode;
}

interface WorkspaceErrorBoundaryState {
  error: Error | null;
  isResetting: boolean;
}

function asError(value: unknown, fallback: string): Error {
  return value instanceof Error ? value : new Error(fallback);
}

/** Holds a render failure of the workspace and offers to retry, reset or leave; the title bar stays usable. */
export class WorkspaceErrorBoundary extends Component<WorkspaceErrorBoundaryProps, WorkspaceErrorBoundaryState> {
  override state: WorkspaceErrorBoundaryState = { error: null, isResetting: false };

  static getDerivedStateFromError(error: unknown): Partial<WorkspaceErrorBoundaryState> {
    return { error: asError(error, RENDER_FAILURE_FALLBACK) };
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    logger.error("workspace.render_failure", errorFields(error));
  }

  private readonly retry = () => this.setState({ error: null });

  private readonly reset = async () => {
    this.setState({ isResetting: true });
    try {
      await this.props.onResetWorkspace();
      this.setState({ error: null, isResetting: false });
    } catch (failure) {
      this.setState({ error: asError(failure, RESET_FAILURE_FALLBACK), isResetting: false });
    }
  };

  override render(): ReactNode {
    const { error, isResetting } = this.state;
    if (!error) return this.props.children;
    return (
      <div role="alert" className="flex min-h-0 flex-1 items-center justify-center p-6">
        <div className="gl-panel editorial-paper flex w-[480px] max-w-full flex-col gap-4 rounded-(--radius-panel) px-8 py-8">
          <span className="editorial-kicker">Work issue</span>
          <h1 className="editorial-h1">This work needs a reset</h1>
          <p className="editorial-body">
            This work hit an error. Retry first. If it keeps failing, reset it and reopen your files from Home.
          </p>
          <pre className="overflow-auto rounded-md bg-(--surface-control) p-3 font-mono text-xs break-words whitespace-pre-wrap">
            {error.message}
          </pre>
          <div className="flex flex-wrap gap-2">
            <Button type="button" onClick={this.retry}>
              Retry
            </Button>
            <Button type="button" variant="outline" disabled={isResetting} onClick={() => void this.reset()}>
              {isResetting ? "Resetting..." : "Reset work"}
            </Button>
            <Button type="button" variant="ghost" onClick={() => this.props.onGoHome()}>
              Go Home
            </Button>
          </div>
        </div>
      </div>
    );
  }
}

// Which components React rendered in each commit, read the way its developer tools read it: through a hook
// React looks for on the global object when it loads, so the test setup imports this first. It does nothing
// until a test starts a trace.

interface Fiber {
  type: unknown;
  flags: number;
  child: Fiber | null;
  sibling: Fiber | null;
}

interface FiberRoot {
  current: Fiber;
}

// React's flag for a fiber whose component function ran.
const PERFORMED_WORK = 1;

let tracing = false;
const commits: string[][] = [];
let lastRoot: FiberRoot | null = null;
// The fibers of the last committed tree. A component rendered in a commit is a fiber object that was not in
// that tree (React renders into the other of each fiber's two objects); a subtree React skipped keeps its
// objects, and with them the flags of the commit that last rendered them.
let lastTree = new WeakSet<Fiber>();

function nameOf(type: unknown): string | null {
  if (typeof type === "function") return (type as { displayName?: string }).displayName ?? type.name ?? null;
  if (typeof type === "object" && type !== null) {
    const inner = (type as { type?: unknown }).type ?? (type as { render?: unknown }).render;
    return inner === undefined ? null : nameOf(inner);
  }
  return null;
}

function walk(fiber: Fiber | null, tree: WeakSet<Fiber>, rendered: string[] | null): void {
  for (let node = fiber; node !== null; node = node.sibling) {
    tree.add(node);
    if (rendered !== null && typeof node.type !== "string" && (node.flags & PERFORMED_WORK) !== 0 && !lastTree.has(node)) {
      const name = nameOf(node.type);
      if (name) rendered.push(name);
    }
    walk(node.child, tree, rendered);
  }
}

(globalThis as { __REACT_DEVTOOLS_GLOBAL_HOOK__?: unknown }).__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
  supportsFiber: true,
  renderers: new Map(),
  inject: () => 1,
  checkDCE: () => {},
  onScheduleFiberRoot: () => {},
  onCommitFiberRoot: (_id: number, root: FiberRoot) => {
    lastRoot = root;
    if (!tracing) return;
    const rendered: string[] = [];
    const tree = new WeakSet<Fiber>();
    walk(root.current, tree, rendered);
    lastTree = tree;
    commits.push(rendered);
  },
  onPostCommitFiberRoot: () => {},
  onCommitFiberUnmount: () => {},
};

/** Starts noting the components each commit renders, from the tree committed last. One root at a time. */
export function startRenderTrace(): void {
  commits.length = 0;
  lastTree = new WeakSet();
  if (lastRoot !== null) walk(lastRoot.current, lastTree, null);
  tracing = true;
}

/** The commits since the trace started or was last taken, each the names of the components it rendered. */
export function takeRenderedCommits(): string[][] {
  return commits.splice(0);
}

export function stopRenderTrace(): void {
  tracing = false;
  commits.length = 0;
  lastTree = new WeakSet();
}

/** How many times each component rendered over the given commits. */
export function renderCounts(taken: readonly string[][]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const commit of taken) for (const name of commit) counts.set(name, (counts.get(name) ?? 0) + 1);
  return counts;
}

import { HOME_VIEW_LABELS as SECTION_TITLES, type HomeView } from "./home-views";

/** Home and its sections; the intake panel and the lists arrive with the sources work. */
export function HomeScreen({ view }: { view: HomeView }) {
  return (
    <section
      data-home-view={view}
      aria-label={SECTION_TITLES[view]}
      className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 p-8 text-center"
    >
      <h1 className="text-3xl font-semibold tracking-tight text-(color:--text-primary)">Vorlane</h1>
      <p className="text-base text-(color:--text-secondary)">
        {view === "home" ? "Drop PDFs or images to begin." : `${SECTION_TITLES[view]}: nothing here yet.`}
      </p>
    </section>
  );
}

type FeatureFlagsModule = typeof import("@/lib/feature-flags");

export interface FormFillSwitches {
  formFill: boolean;
  eSign: boolean;
}

/** The switches module with formFill and eSign read live from `switches`, so one test can turn them over. */
export function withLiveFormFillSwitches(original: FeatureFlagsModule, switches: FormFillSwitches): FeatureFlagsModule {
  const flags = {
    ...original.FEATURE_FLAGS,
    get formFill() {
      return switches.formFill;
    },
    get eSign() {
      return switches.eSign;
    },
  };
  return { ...original, FEATURE_FLAGS: flags };
}

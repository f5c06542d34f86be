import { describe, expect, it } from 'vitest';
import { agentsSettingsTarget, providerSettingsTarget } from './redirects';

describe('route redirects', () => {
  it.each([
    [agentsSettingsTarget('?x=1'), '/settings?x=1&section=agents'],
    [agentsSettingsTarget(''), '/settings?section=agents'],
    [providerSettingsTarget('?tab=a', 'openai', 'p1'), '/settings/model-providers/openai/p1?tab=a'],
    [providerSettingsTarget(''), '/settings/model-providers'],
  ])('%s', (got, want) => expect(got).toBe(want));
});

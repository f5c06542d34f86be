// The per-CLI lists of extra model ids kept in local storage, and their merge into the model
// options a CLI reports.

export interface CustomModel {
  id: string;
  label: string;
  description?: string;
}

export interface CapabilityOption {
  value: string;
  label: string;
  description?: string | null;
  source: string;
}

export interface CapabilityGroup {
  supported: boolean;
  options: CapabilityOption[];
  note?: string | null;
}

export const CHANGE_EVENT = 'localStorageChange';
const MAX_ID = 256;
const OLDER_PREFIXES = ['tindor-', 'velmark-'];

export function customModelsKey(cli: string): string {
  return `${cli}-custom-models`;
}

/** The entries of a stored value that are objects with an id of 1 to 256 characters. */
export function parseCustomModels(raw: string | null): CustomModel[] {
  if (raw === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const models: CustomModel[] = [];
  for (const item of value) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) continue;
    const entry = item as Record<string, unknown>;
    if (typeof entry.id !== 'string') continue;
    const id = entry.id.trim();
    if (id.length < 1 || id.length > MAX_ID) continue;
    const label = typeof entry.label === 'string' && entry.label.trim() ? entry.label.trim() : id;
    const description =
      typeof entry.description === 'string' && entry.description.trim()
        ? entry.description.trim()
        : undefined;
    models.push(description ? { id, label, description } : { id, label });
  }
  return models;
}

function announce(key: string) {
  window.dispatchEvent(new CustomEvent(CHANGE_EVENT, { detail: { key } }));
}

function tryWrite(storage: Storage, key: string, value: string): boolean {
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** The CLI's list; a missing key takes the first non-empty list under an older name, once. */
export function readCustomModels(cli: string, storage: Storage = window.localStorage): CustomModel[] {
  const key = customModelsKey(cli);
  let raw: string | null;
  try {
    raw = storage.getItem(key);
  } catch {
    return [];
  }
  if (raw !== null) return parseCustomModels(raw);
  for (const prefix of OLDER_PREFIXES) {
    let older: string | null;
    try {
      older = storage.getItem(prefix + key);
    } catch {
      older = null;
    }
    const models = parseCustomModels(older);
    if (models.length === 0) continue;
    if (tryWrite(storage, key, JSON.stringify(models))) announce(key);
    return models;
  }
  return [];
}

export function writeCustomModels(
  cli: string,
  models: readonly CustomModel[],
  storage: Storage = window.localStorage,
): void {
  const key = customModelsKey(cli);
  if (tryWrite(storage, key, JSON.stringify(models))) announce(key);
}

/** Calls `changed` when the CLI's list changes in this window or another. */
export function watchCustomModels(cli: string, changed: () => void): () => void {
  const key = customModelsKey(cli);
  const local = (e: Event) => {
    if ((e as CustomEvent<{ key?: string }>).detail?.key === key) changed();
  };
  const other = (e: StorageEvent) => {
    if (e.key === key) changed();
  };
  window.addEventListener(CHANGE_EVENT, local);
  window.addEventListener('storage', other);
  return () => {
    window.removeEventListener(CHANGE_EVENT, local);
    window.removeEventListener('storage', other);
  };
}

const ADDED_FROM_SETTINGS = 'Added from Vendor settings > Plugin Models.';

/** The reported model group with the plugin models set over it (null when there is neither). */
export function mergeCustomModels(
  reported: CapabilityGroup | null | undefined,
  custom: readonly CustomModel[],
): CapabilityGroup | null {
  if (!reported && custom.length === 0) return null;
  const options = [...(reported?.options ?? [])];
  for (const model of custom) {
    const at = options.findIndex((o) => o.value === model.id);
    const old = at >= 0 ? options[at] : undefined;
    const option: CapabilityOption = {
      value: model.id,
      label: model.label || old?.label || model.id,
      description: model.description?.trim() || old?.description || ADDED_FROM_SETTINGS,
      source: 'custom',
    };
    if (at >= 0) options[at] = option;
    else options.push(option);
  }
  if (custom.length === 0) return { ...(reported as CapabilityGroup), options };
  const n = custom.length;
  const added = `Includes ${n} custom model${n === 1 ? '' : 's'} from Vendor settings.`;
  const oldNote = reported?.note ? `${reported.note} ` : '';
  return {
    ...(reported ?? {}),
    supported: reported ? reported.supported : true,
    options,
    note: oldNote + added,
  };
}

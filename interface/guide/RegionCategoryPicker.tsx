// The top bar's region and category picker: a drop-down that first lists the regions of the
// catalogue, then the categories of one region with a search field. Choosing always sets the
// region first and then the category, so the store ends with both.
import { useEffect, useRef, useState } from 'react';
import { groupDisplayName } from '../catalog/channel-names';
import {
  pickerCategories,
  pickerCategoryCount,
  pickerLabel,
  pickerRegions,
  regionById,
} from '../catalog/regions';

export interface RegionCategoryPickerProps {
  regionCategoryMap: ReadonlyMap<string, readonly string[]>;
  selectedRegion: string | null;
  selectedCategory: string | null;
  onSelectRegion: (region: string | null) => void;
  onSelectCategory: (category: string | null) => void;
}

/** Closed, open on the region cards, or open on one region's categories. */
type PickerView = { kind: 'closed' } | { kind: 'regions' } | { kind: 'categories'; region: string };

export function RegionCategoryPicker({
  regionCategoryMap,
  selectedRegion,
  selectedCategory,
  onSelectRegion,
  onSelectCategory,
}: RegionCategoryPickerProps) {
  const [view, setView] = useState<PickerView>({ kind: 'closed' });
  const [search, setSearch] = useState('');
  const wrapper = useRef<HTMLDivElement>(null);
  const isOpen = view.kind !== 'closed';

  const showRegions = () => {
    setView({ kind: 'regions' });
    setSearch('');
  };
  const close = () => {
    setView({ kind: 'closed' });
    setSearch('');
  };
  const choose = (region: string | null, category: string | null) => {
    onSelectRegion(region);
    onSelectCategory(category);
    close();
  };

  const inCategories = view.kind === 'categories';
  useEffect(() => {
    if (!isOpen) return;
    // A press anywhere else closes the picker and still does what it does there.
    const onPointerDown = (event: MouseEvent) => {
      if (wrapper.current?.contains(event.target as Node)) return;
      setView({ kind: 'closed' });
      setSearch('');
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      if (!inCategories) setView({ kind: 'closed' });
      else setView({ kind: 'regions' });
      setSearch('');
    };
    document.addEventListener('mousedown', onPointerDown, true);
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('mousedown', onPointerDown, true);
      window.removeEventListener('keydown', onKeyDown, true);
    };
  }, [isOpen, inCategories]);

  return (
    <div className="region-picker" ref={wrapper}>
      <button
        type="button"
        className="top-bar-button region-picker-toggle"
        aria-haspopup="dialog"
        aria-expanded={isOpen}
        onClick={() => {
          if (isOpen) close();
          else showRegions();
        }}
      >
        <span aria-hidden="true">☰</span>
        <span className="region-picker-label">{pickerLabel(selectedRegion, selectedCategory)}</span>
        <span className="region-picker-caret" aria-hidden="true">
          {isOpen ? '▲' : '▼'}
        </span>
      </button>
      {view.kind === 'regions' && (
        <div className="region-picker-dropdown" role="dialog" aria-label="Select Region">
          <h3 className="region-picker-heading">Select Region</h3>
          <div className="region-grid">
            <button
              type="button"
              className={selectedRegion === null ? 'region-card is-selected' : 'region-card'}
              onClick={() => {
                choose(null, null);
              }}
            >
              <span className="region-card-name">All Channels</span>
            </button>
            {pickerRegions(regionCategoryMap).map((region) => (
              <button
                key={region.id}
                type="button"
                className={selectedRegion === region.id ? 'region-card is-selected' : 'region-card'}
                onClick={() => {
                  setView({ kind: 'categories', region: region.id });
                  setSearch('');
                }}
              >
                <span className="region-card-name">{region.name}</span>
                <span className="region-card-count">
                  {`${pickerCategoryCount(regionCategoryMap, region.id)} categories`}
                </span>
              </button>
            ))}
          </div>
        </div>
      )}
      {view.kind === 'categories' && (
        <CategoryView
          regionCategoryMap={regionCategoryMap}
          region={view.region}
          search={search}
          selectedRegion={selectedRegion}
          selectedCategory={selectedCategory}
          onSearch={setSearch}
          onBack={showRegions}
          onChoose={choose}
        />
      )}
    </div>
  );
}

interface CategoryViewProps {
  regionCategoryMap: ReadonlyMap<string, readonly string[]>;
  region: string;
  search: string;
  selectedRegion: string | null;
  selectedCategory: string | null;
  onSearch: (text: string) => void;
  onBack: () => void;
  onChoose: (region: string, category: string | null) => void;
}

function CategoryView({
  regionCategoryMap,
  region,
  search,
  selectedRegion,
  selectedCategory,
  onSearch,
  onBack,
  onChoose,
}: CategoryViewProps) {
  const { name } = regionById(region);
  const categories = pickerCategories(regionCategoryMap, region, search);
  const allSelected = selectedRegion === region && selectedCategory === null;
  return (
    <div className="region-picker-dropdown" role="dialog" aria-label={name}>
      <div className="region-picker-header">
        <button type="button" className="region-picker-back" onClick={onBack}>
          ← Back
        </button>
        <span className="region-picker-region">{name}</span>
      </div>
      <input
        className="region-picker-search"
        type="text"
        placeholder="Search categories..."
        aria-label="Search categories"
        value={search}
        autoFocus
        onChange={(event) => {
          onSearch(event.target.value);
        }}
      />
      <ul className="category-list">
        <li>
          <button
            type="button"
            className={allSelected ? 'category-item is-selected' : 'category-item'}
            onClick={() => {
              onChoose(region, null);
            }}
          >
            {`All ${name}`}
          </button>
        </li>
        {categories.map((category) => (
          <li key={category}>
            <button
              type="button"
              className={
                selectedRegion === region && selectedCategory === category
                  ? 'category-item is-selected'
                  : 'category-item'
              }
              onClick={() => {
                onChoose(region, category);
              }}
            >
              {groupDisplayName(category)}
            </button>
          </li>
        ))}
      </ul>
      {search !== '' && categories.length === 0 && (
        <div className="category-empty">No matching categories</div>
      )}
    </div>
  );
}

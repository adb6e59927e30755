// The about page's update block: check, show what is offered, install and restart. It starts in
// `idle` each time it is shown and keeps nothing.
import { useState } from 'react';
import { releaseNoteLines } from './release-notes';
import { checkForUpdate, installUpdate, type UpdateInfo } from './update-check';

export const UpdateStatus = {
  idle: 'idle',
  checking: 'checking',
  upToDate: 'upToDate',
  available: 'available',
  downloading: 'downloading',
  error: 'error',
} as const;
export type UpdateStatus = (typeof UpdateStatus)[keyof typeof UpdateStatus];

const packageManagedText =
  "Velomir was installed for all users: your system's package manager installs its updates.";

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : '';
}

export function UpdateBlock() {
  const [status, setStatus] = useState<UpdateStatus>(UpdateStatus.idle);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [error, setError] = useState('');

  async function check(): Promise<void> {
    setStatus(UpdateStatus.checking);
    setError('');
    const result = await checkForUpdate();
    if (result.status === 'available') {
      setUpdate(result.update);
      setStatus(UpdateStatus.available);
    } else if (result.status === 'upToDate') {
      setStatus(UpdateStatus.upToDate);
    } else {
      setError(result.error.message || 'Check failed');
      setStatus(UpdateStatus.error);
    }
  }

  async function install(): Promise<void> {
    setStatus(UpdateStatus.downloading);
    try {
      // On success the window closes as the new version starts.
      if ((await installUpdate()) === 'upToDate') setStatus(UpdateStatus.upToDate);
    } catch (reason) {
      setError(messageOf(reason) || 'Install failed');
      setStatus(UpdateStatus.error);
    }
  }

  switch (status) {
    case UpdateStatus.idle:
      return (
        <div className="update-block">
          <button type="button" onClick={() => void check()}>
            Check for Updates
          </button>
        </div>
      );
    case UpdateStatus.checking:
      return (
        <div className="update-block">
          <p role="status">Checking for updates...</p>
        </div>
      );
    case UpdateStatus.upToDate:
      return (
        <div className="update-block">
          <p className="update-accent" role="status">
            You&apos;re on the latest version!
          </p>
        </div>
      );
    case UpdateStatus.available: {
      const notes = releaseNoteLines(update?.notes ?? '');
      return (
        <div className="update-block">
          <p className="update-accent" role="status">
            Update available: v{update?.version}
          </p>
          {update?.packageManaged ? (
            <p className="update-note">{packageManagedText}</p>
          ) : (
            <button type="button" onClick={() => void install()}>
              Download &amp; Install
            </button>
          )}
          {notes.length > 0 && (
            <ul className="update-notes" aria-label="Release notes">
              {notes.map((line, index) => (
                <li key={index}>{line}</li>
              ))}
            </ul>
          )}
        </div>
      );
    }
    case UpdateStatus.downloading:
      return (
        <div className="update-block">
          <p role="status">Downloading update... The app will restart automatically.</p>
        </div>
      );
    case UpdateStatus.error:
      return (
        <div className="update-block">
          <p className="update-error" role="alert">
            {error || 'Update check failed'}
          </p>
          <button type="button" onClick={() => void check()}>
            Try Again
          </button>
        </div>
      );
  }
}

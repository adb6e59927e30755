// A channel's logo, or its initials on a plain tile where it has none or the logo fails, so the
// names beside it always line up.
import { memo } from 'react';
import { displayName } from '../catalog/channel-names';
import type { Channel } from '../sources/channel';
import { ChannelLogo } from './ChannelLogo';
import { channelInitials } from './detail-model';

export const ChannelMark = memo(function ChannelMark({
  channel,
}: {
  channel: Pick<Channel, 'name' | 'logo'>;
}) {
  const initials = (
    <span className="channel-logo channel-initials" aria-hidden="true">
      {channelInitials(displayName(channel.name))}
    </span>
  );
  const logo = channel.logo ?? '';
  return <ChannelLogo key={logo} src={logo} fallback={initials} />;
});

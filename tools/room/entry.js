// The meeting room page's script: a LiveKit room driven by the program over its web channel. The
// program sends commands ({id, op, ...}) and gets replies ({id, ok, error, value}), room events with the
// room as it now stands, and the frames of the tracks it shows.
import {Room, RoomEvent, Track} from 'livekit-client';
import {meshOperations} from './mesh.js';

const sources = {
  [Track.Source.Camera]: 'camera',
  [Track.Source.ScreenShare]: 'screen_share',
  [Track.Source.Microphone]: 'microphone',
};

function tracksOf(participant, local) {
  const tracks = [];
  for (const publication of participant.trackPublications.values()) {
    tracks.push({
      sid: publication.trackSid,
      source: sources[publication.source] || 'other',
      video: publication.kind === Track.Kind.Video,
      subscribed: !!publication.track && (local || publication.isSubscribed),
    });
  }
  return tracks;
}

function participantOf(participant, local) {
  return {identity: participant.identity, name: participant.name || '', tracks: tracksOf(participant, local)};
}

function snapshot(room) {
  return {
    recording: !!room.isRecording,
    metadata: room.metadata || '',
    local: participantOf(room.localParticipant, true),
    remotes: Array.from(room.remoteParticipants.values()).map((p) => participantOf(p, false)),
  };
}

function trackBySid(room, sid) {
  for (const participant of [room.localParticipant, ...room.remoteParticipants.values()]) {
    for (const publication of participant.trackPublications.values()) {
      if (publication.trackSid === sid && publication.track) return publication.track;
    }
  }
  return null;
}

// The track's video element, in the page (a detached element may never start) but out of sight.
// A browser track of the peer-to-peer meeting has no attach of its own.
const plainElements = new WeakMap();

function elementOf(track) {
  let element = track.attachedElements ? track.attachedElements.find((e) => e.dataset.trelkWatch) : plainElements.get(track);
  if (!element) {
    if (track.attach) {
      element = track.attach();
    } else {
      element = document.createElement('video');
      element.srcObject = new MediaStream([track]);
      plainElements.set(track, element);
    }
    element.dataset.trelkWatch = '1';
    element.muted = true;
    element.style.cssText = 'position:absolute;left:0;top:0;width:2px;height:2px;opacity:0.01';
    document.body.appendChild(element);
    element.play().catch(() => {});
  }
  return element;
}

function frameOf(track, type, width) {
  const element = elementOf(track);
  if (!element.videoWidth) return '';
  const scale = width && element.videoWidth > width ? width / element.videoWidth : 1;
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(element.videoWidth * scale);
  canvas.height = Math.round(element.videoHeight * scale);
  canvas.getContext('2d').drawImage(element, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL(type, 0.8);
}

new QWebChannel(qt.webChannelTransport, (channel) => {
  const host = channel.objects.host;
  let room = null;
  const watched = new Map();

  const report = (kind, extra) => {
    if (room) host.event(JSON.stringify(Object.assign({kind, room: snapshot(room)}, extra || {})));
  };
  const reply = (id, ok, error, value) => host.reply(JSON.stringify({id, ok, error: error || '', value: value || ''}));
  const failure = (e) => (e && e.message) || String(e);

  const mesh = meshOperations(host);
  const anyTrack = (sid) => (room && trackBySid(room, sid)) || mesh.track(sid);
  const operations = {
    ...mesh.operations,
    async connect(command) {
      room = new Room();
      room.on(RoomEvent.RecordingStatusChanged, (recording) => report('recording', {recording}));
      room.on(RoomEvent.RoomMetadataChanged, (metadata) => report('metadata', {metadata: metadata || ''}));
      room.on(RoomEvent.ActiveSpeakersChanged, (speakers) => report('speakers', {speakers: speakers.map((s) => s.identity)}));
      room.on(RoomEvent.Disconnected, () => report('disconnected'));
      room.on(RoomEvent.TrackSubscribed, (track) => {
        // Remote voices play in the page itself.
        if (track.kind === Track.Kind.Audio) document.body.appendChild(track.attach());
      });
      room.on(RoomEvent.TrackUnsubscribed, (track) => track.detach().forEach((e) => e.remove()));
      for (const other of [RoomEvent.ParticipantConnected, RoomEvent.ParticipantDisconnected, RoomEvent.TrackSubscribed,
        RoomEvent.TrackUnsubscribed, RoomEvent.TrackPublished, RoomEvent.TrackUnpublished, RoomEvent.TrackMuted,
        RoomEvent.TrackUnmuted, RoomEvent.LocalTrackPublished, RoomEvent.LocalTrackUnpublished,
        RoomEvent.ParticipantNameChanged]) {
        room.on(other, () => report('other'));
      }
      await room.connect(command.url, command.token);
      return JSON.stringify(snapshot(room));
    },
    async disconnect() {
      for (const timer of watched.values()) clearInterval(timer);
      watched.clear();
      if (room) await room.disconnect();
      room = null;
      return '';
    },
    async microphone(command) {
      await room.localParticipant.setMicrophoneEnabled(command.on);
      return JSON.stringify(snapshot(room));
    },
    async camera(command) {
      await room.localParticipant.setCameraEnabled(command.on);
      return JSON.stringify(snapshot(room));
    },
    async screen(command) {
      await room.localParticipant.setScreenShareEnabled(command.on);
      return JSON.stringify(snapshot(room));
    },
    async grab(command) {
      const track = anyTrack(command.sid);
      if (!track) throw new Error('дорожки больше нет');
      const picture = frameOf(track, 'image/png', 0);
      if (!picture) throw new Error('видео ещё не пришло');
      return picture;
    },
    async watch(command) {
      clearInterval(watched.get(command.sid));
      watched.delete(command.sid);
      if (!command.on) return '';
      watched.set(command.sid, setInterval(() => {
        const track = anyTrack(command.sid);
        const picture = track ? frameOf(track, 'image/jpeg', 960) : '';
        if (picture) host.frame(command.sid, picture);
      }, 100));
      return '';
    },
  };

  host.command.connect(async (text) => {
    const command = JSON.parse(text);
    try {
      const operation = operations[command.op];
      if (!operation) throw new Error('unknown operation ' + command.op);
      const free = ['connect', 'disconnect', 'watch', 'grab'].includes(command.op) || command.op.startsWith('rtc_');
      if (!free && !room) throw new Error('нет комнаты');
      reply(command.id, true, '', await operation(command));
    } catch (e) {
      reply(command.id, false, failure(e));
    }
  });
  host.ready();
});

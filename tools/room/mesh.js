// The peer-to-peer meeting's side of the room page: the browser's own media and peer connections,
// each held by an id the program names them by. Operations take a command and return a value; the
// connections' candidates and remote streams are reported as events.
export function meshOperations(host) {
  const streams = new Map();
  const tracks = new Map();
  const connections = new Map();
  let made = 0;

  const describe = (stream) => {
    streams.set(stream.id, stream);
    for (const track of stream.getTracks()) tracks.set(track.id, track);
    return {id: stream.id, tracks: stream.getTracks().map((t) => ({id: t.id, kind: t.kind}))};
  };
  const trackOf = (id) => {
    const track = tracks.get(id);
    if (!track) throw new Error('дорожки больше нет');
    return track;
  };
  const connectionOf = (id) => {
    const connection = connections.get(id);
    if (!connection) throw new Error('соединения больше нет');
    return connection;
  };
  const tell = (event) => host.event(JSON.stringify(Object.assign({mesh: true}, event)));

  const operations = {
    async rtc_user_media(command) {
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: true,
        video: {width: command.width, height: command.height},
      });
      return JSON.stringify(describe(stream));
    },
    async rtc_display_media(command) {
      const stream = await navigator.mediaDevices.getDisplayMedia({
        video: {width: command.width, height: command.height},
        audio: false,
      });
      return JSON.stringify(describe(stream));
    },
    async rtc_add_to_stream(command) {
      const stream = streams.get(command.stream);
      if (!stream) throw new Error('потока больше нет');
      stream.addTrack(trackOf(command.track));
      return '';
    },
    async rtc_stop_track(command) {
      const track = tracks.get(command.track);
      if (track) track.stop();
      tracks.delete(command.track);
      return '';
    },
    async rtc_enable(command) {
      trackOf(command.track).enabled = !!command.on;
      return '';
    },
    async rtc_dispose_stream(command) {
      streams.delete(command.stream);
      return '';
    },
    async rtc_connect(command) {
      const id = 'pc' + ++made;
      const urls = command.stun || [];
      const connection = new RTCPeerConnection({iceServers: urls.length ? [{urls}] : []});
      connection.onicecandidate = (event) => {
        if (!event.candidate || !connections.has(id)) return;
        tell({kind: 'candidate', connection: id, candidate: event.candidate.candidate,
          sdpMid: event.candidate.sdpMid, sdpMLineIndex: event.candidate.sdpMLineIndex});
      };
      connection.ontrack = (event) => {
        if (!connections.has(id) || !event.streams.length) return;
        if (event.track.kind === 'audio') {
          // Remote voices play in the page itself.
          const audio = document.createElement('audio');
          audio.autoplay = true;
          audio.srcObject = new MediaStream([event.track]);
          document.body.appendChild(audio);
          event.track.addEventListener('ended', () => audio.remove());
        }
        const stream = event.streams[0];
        tell({kind: 'track', connection: id, streams: event.streams.map(describe)});
        stream.onaddtrack = () => tell({kind: 'track', connection: id, streams: [describe(stream)]});
      };
      connections.set(id, connection);
      return id;
    },
    async rtc_add_track(command) {
      const stream = streams.get(command.stream);
      connectionOf(command.connection).addTrack(trackOf(command.track), ...(stream ? [stream] : []));
      return '';
    },
    async rtc_offer(command) {
      const connection = connectionOf(command.connection);
      await connection.setLocalDescription(await connection.createOffer());
      return connection.localDescription.sdp;
    },
    async rtc_answer(command) {
      const connection = connectionOf(command.connection);
      await connection.setLocalDescription(await connection.createAnswer());
      return connection.localDescription.sdp;
    },
    async rtc_remote(command) {
      await connectionOf(command.connection).setRemoteDescription({type: command.type, sdp: command.sdp});
      return '';
    },
    async rtc_candidate(command) {
      await connectionOf(command.connection).addIceCandidate({candidate: command.candidate,
        sdpMid: command.sdpMid, sdpMLineIndex: command.sdpMLineIndex});
      return '';
    },
    async rtc_replace_video(command) {
      const track = command.track ? trackOf(command.track) : null;
      for (const transceiver of connectionOf(command.connection).getTransceivers()) {
        const sender = transceiver.sender;
        const kind = sender.track ? sender.track.kind : transceiver.receiver.track && transceiver.receiver.track.kind;
        if (kind === 'video') await sender.replaceTrack(track);
      }
      return '';
    },
    async rtc_close(command) {
      const connection = connections.get(command.connection);
      connections.delete(command.connection);
      if (connection) connection.close();
      return '';
    },
  };
  return {operations, track: (id) => tracks.get(id) || null};
}

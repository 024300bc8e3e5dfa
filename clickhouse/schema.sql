-- The game's analytics events in ClickHouse: the scale-out path beside tools/collector.py.
--
-- The game's batches go in unchanged (gzip NDJSON, one event a line) as raw lines into
-- salvo.events_in; a materialized view parses each line into salvo.events, a
-- ReplacingMergeTree keyed by (install, session, seq), so a batch sent twice (at-least-once
-- delivery) is stored once after merging and counted once by every query through FINAL.
-- funnel_events is the relation tools/funnel.sql reads, as it does on the collector's SQLite.
--
-- Written for Debian's clickhouse-server 18.16, and accepted as it stands by current
-- releases. Ingest on 18.16 (one String column, CSV with a delimiter no JSON line holds raw,
-- so every byte of a line is kept):
--   POST /?query=INSERT%20INTO%20salvo.events_in%20FORMAT%20CSV&format_csv_delimiter=%01
--   Content-Encoding: gzip
-- On current releases the same works; FORMAT LineAsString says it more plainly:
--   POST /?query=INSERT%20INTO%20salvo.events_in%20FORMAT%20LineAsString
-- (and JSONExtractString / JSONExtractInt may replace the visitParam functions below, which
-- current releases keep as simpleJSONExtract*).

CREATE DATABASE IF NOT EXISTS salvo;

-- Nothing is kept here: the view below takes each inserted block.
CREATE TABLE IF NOT EXISTS salvo.events_in (line String) ENGINE = Null;

CREATE TABLE IF NOT EXISTS salvo.events (
  install String,
  session String,
  seq Int64,
  name String,
  time Float64,
  properties String,
  level Int32,
  ring Int32,
  cannon String,
  received DateTime
) ENGINE = ReplacingMergeTree()
-- By the event's own time, so a repeat lands in the partition of its first copy.
PARTITION BY toYYYYMM(toDateTime(toUInt32(greatest(time, 0))))
ORDER BY (install, session, seq);

-- The top-level fields come after "properties" in the game's lines, except "name"; property
-- names never repeat a top-level one, so the first match of each field is its own. 18.16's
-- visitParam functions read compact JSON, as the game writes it (no space after ":"); a line
-- that does not parse (no session, seq or name) is left out by the WHERE below.
CREATE MATERIALIZED VIEW IF NOT EXISTS salvo.events_parse TO salvo.events AS
SELECT
  visitParamExtractString(line, 'install') AS install,
  visitParamExtractString(line, 'session') AS session,
  visitParamExtractInt(line, 'seq') AS seq,
  visitParamExtractString(line, 'name') AS name,
  visitParamExtractFloat(line, 'time') AS time,
  visitParamExtractRaw(line, 'properties') AS properties,
  toInt32(visitParamExtractInt(properties, 'level_number')) AS level,
  toInt32(visitParamExtractInt(properties, 'ring')) AS ring,
  visitParamExtractString(properties, 'cannon_type') AS cannon,
  now() AS received
FROM salvo.events_in
WHERE session != '' AND seq > 0 AND name != '';

-- One row per event, repeats removed (what tools/funnel.sql reads).
CREATE VIEW IF NOT EXISTS salvo.funnel_events AS
SELECT CASE WHEN install = '' THEN session ELSE install END AS player, name, level, ring, cannon
FROM salvo.events FINAL;

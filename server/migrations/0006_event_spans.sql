-- The records of the uploaded logs, one row per run of consecutive records an exchange stored, instead of
-- one row per record: an exchange then adds one row and two index entries for its whole log, not three
-- entries and a foreign-key check per record. records holds the records as sent, in log order, from
-- log_offset on; a run whose last record the end of its log cut off ends with that record as it came. A
-- record is the same record when its installation, generation, offset and bytes are, as before: the exchange
-- compares the new log with the runs stored for its generation (it holds the installation's row meanwhile),
-- so a log sent again adds nothing and a complete record that replaces a cut-off one is stored beside it.
-- first_time and last_time are the earliest and latest event time of the run's records (NULL when none has
-- one), so that the installation page reads only the runs of its time range.
CREATE TABLE event_spans (
    installation_id BIGINT NOT NULL,
    generation BIGINT NOT NULL,
    log_offset BIGINT NOT NULL,
    records_digest BYTEA NOT NULL,
    records BYTEA NOT NULL,
    record_count BIGINT NOT NULL,
    first_time BIGINT,
    last_time BIGINT,
    received_at BIGINT NOT NULL,
    PRIMARY KEY (installation_id, generation, log_offset, records_digest)
);
-- "events --since"; with the installation beside received_at for the reason the events index had it.
CREATE INDEX event_spans_received_at ON event_spans (received_at, installation_id);

-- Every record stored so far becomes a run of its own, with the same key.
INSERT INTO event_spans (installation_id, generation, log_offset, records_digest, records, record_count,
                         first_time, last_time, received_at)
SELECT installation_id, generation, log_offset, raw_digest, raw, 1, event_time, event_time, received_at
FROM events;
DROP TABLE events;

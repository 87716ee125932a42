object Bookings: TDataModule
  object Appointments: TTable
    DatabaseName = 'DBDEMOS'
    FieldDefs = <
      item
        Name = 'ApptID'
        DataType = ftInteger
      end
      item
        Name = 'CUSTOMER/COMPANY'
        DataType = ftString
        Size = 30
      end>
    TableName = 'appts.db'
    Left = 24
    Top = 16
  end
  object ApptID: TIntegerField
    FieldName = 'ApptID'
  end
  object Codes: TKestrane
    Code = '1912104463'
    CodeLength = 10
    Date = 35796.0
    Key = 7
    Left = 72
    Top = 16
  end
end
